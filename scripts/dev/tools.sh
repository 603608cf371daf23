#!/usr/bin/env bash
# The tools that the scripts of this repository need besides Node.js and npm, each with the Debian
# package that has it: the one list of them, and the one place that installs them.
#
#   bash scripts/dev/tools.sh [TOOL...]   installs the packages of the TOOLs (by default every tool
#                                         listed) that are missing, with one apt-get update, when
#                                         run as root where apt-get is; otherwise names them and
#                                         exits 1. Exits 0 without a word when none is missing.
#   bash scripts/dev/tools.sh --list      prints the list
#
# A tool is a command on PATH, except for the few below whose presence is checked otherwise.
set -euo pipefail

# tool package (what needs it)
TOOLS='
valgrind                 valgrind                      the constant-time check of the test suite
clang-format             clang-format                  npm run format:check
shellcheck               shellcheck                    the lint of the shell scripts
include-what-you-use     iwyu                          ci/check-includes.sh
cmake                    cmake                         every build
cc                       gcc                           builds from source, test-old-cpu.sh
c++                      g++                           builds from source
gcc                      gcc                           the linux-x64 prebuilt binary
g++                      g++                           the linux-x64 prebuilt binary
strip                    binutils                      the linux-x64 prebuilt binary
readelf                  binutils                      the checks of the prebuilt binaries
aarch64-linux-gnu-gcc    g++-aarch64-linux-gnu         the linux-arm64 prebuilt binary
aarch64-linux-gnu-g++    g++-aarch64-linux-gnu         the linux-arm64 prebuilt binary
aarch64-linux-gnu-strip  binutils-aarch64-linux-gnu    the linux-arm64 prebuilt binary
dpkg-deb                 dpkg                          the Debian roots (release/debian-root.sh)
debian-keyring           debian-archive-keyring        the Debian roots (release/debian-root.sh)
qemu-aarch64             qemu-user                     test-prebuilt.sh (the arm64 binary)
qemu-x86_64              qemu-user                     test-old-cpu.sh (a CPU without ADX)
fuzzer                   libclang-rt-dev               fuzz.sh: clang with its fuzzer runtime
clang-14                 clang-14                      release/build-wasm.sh (the WebAssembly build)
wasm-ld                  lld                           release/build-wasm.sh
wasi-libc                wasi-libc                     release/build-wasm.sh: the C library
wasm32-libc++            libc++-14-dev-wasm32          release/build-wasm.sh: the C++ library
wasm32-libc++abi         libc++abi-14-dev-wasm32       release/build-wasm.sh: the C++ ABI library
wasm32-builtins          libclang-rt-14-dev-wasm32     release/build-wasm.sh: the compiler runtime
'

# The clang of the fuzzers (fuzz.sh takes FUZZ_CXX too).
fuzz_cxx=${FUZZ_CXX:-clang++}

# True when $fuzz_cxx links a fuzzer with the sanitizers that fuzz.sh uses.
fuzzer_links() {
  command -v "$fuzz_cxx" >/dev/null 2>&1 || return 1
  local probe status=0
  probe=$(mktemp -d)
  printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }' \
    >"$probe/probe.cpp"
  "$fuzz_cxx" -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1 ||
    status=$?
  rm -rf "$probe"
  return "$status"
}

present() {
  case $1 in
    debian-keyring) [ -f /usr/share/keyrings/debian-archive-keyring.gpg ] ;;
    fuzzer) fuzzer_links ;;
    wasi-libc) [ -f /usr/lib/wasm32-wasi/libc.a ] ;;
    wasm32-libc++) [ -f /usr/lib/llvm-14/lib/wasm32-wasi/libc++.a ] || [ -f /usr/lib/wasm32-wasi/libc++.a ] ;;
    wasm32-libc++abi) [ -f /usr/lib/llvm-14/lib/wasm32-wasi/libc++abi.a ] || [ -f /usr/lib/wasm32-wasi/libc++abi.a ] ;;
    wasm32-builtins) compgen -G '/usr/lib/llvm-14/lib/clang/*/lib/wasi/libclang_rt.builtins-wasm32.a' >/dev/null ;;
    *) command -v "$1" >/dev/null 2>&1 ;;
  esac
}

# The packages that bring TOOL.
packages_of() {
  local tool=$1
  if [ "$tool" = fuzzer ]; then
    # Debian ships the fuzzer and sanitizer runtimes apart from the compiler; the unversioned
    # packages name the same clang release.
    if command -v "$fuzz_cxx" >/dev/null 2>&1; then
      echo "libclang-rt-$("$fuzz_cxx" -dumpversion | cut -d. -f1)-dev"
    else
      echo clang libclang-rt-dev
    fi
    return
  fi
  awk -v tool="$tool" '$1 == tool { print $2; found = 1 } END { exit !found }' <<<"$TOOLS"
}

if [ "${1:-}" = --list ]; then
  sed '/^$/d' <<<"$TOOLS"
  exit 0
fi

if [ $# -eq 0 ]; then
  mapfile -t wanted < <(awk 'NF { print $1 }' <<<"$TOOLS")
else
  wanted=("$@")
fi

missing=() packages=()
for tool in "${wanted[@]}"; do
  brings=$(packages_of "$tool") || { echo "tools.sh: $tool is not in the list of tools" >&2; exit 2; }
  present "$tool" && continue
  missing+=("$tool")
  read -ra more <<<"$brings"
  for package in "${more[@]}"; do
    [[ " ${packages[*]} " == *" $package "* ]] || packages+=("$package")
  done
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
  echo "tools.sh: missing ${missing[*]}; install them (Debian: apt-get install ${packages[*]})" >&2
  exit 1
fi
echo "tools.sh: installing ${packages[*]} (for ${missing[*]})"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${packages[@]}"
for tool in "${missing[@]}"; do
  present "$tool" || { echo "tools.sh: $tool is still missing after installing its package" >&2; exit 1; }
done
