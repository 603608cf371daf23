#!/usr/bin/env bash
# Builds the libFuzzer harnesses in fuzz/ into build-fuzz/ and runs each one for a while, seeded
# from fuzz/corpus/. Exits non-zero if any harness fails.
#
#   bash scripts/fuzz.sh [seconds]    seconds per harness, default 20; 0 runs only the seeds
#
# Needs clang with its fuzzer runtime. When they are missing and we are root, they are installed
# with apt-get: `clang libclang-rt-dev`, or `libclang-rt-<N>-dev` for an existing clang N.
# FUZZ_CC / FUZZ_CXX pick another clang (CC / CXX are left alone: they are often gcc).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
if ! [[ $seconds =~ ^[0-9]+$ ]]; then
  echo "usage: bash scripts/fuzz.sh [seconds-per-harness]" >&2
  exit 2
fi

harnesses=(hex scalar public_key signature)
out="$PWD/build-fuzz"
blst="${BLST_SRC:-$PWD/deps/blst}"
cc=${FUZZ_CC:-clang}
cxx=${FUZZ_CXX:-clang++}

mkdir -p "$out"

# --- toolchain ---------------------------------------------------------------------------------

# True when $cxx can link a fuzzer with the sanitizers we use.
fuzzer_links() {
  command -v "$cxx" >/dev/null 2>&1 || return 1
  local probe="$out/probe"
  printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }' \
    >"$probe.cpp"
  "$cxx" -fsanitize=fuzzer,address,undefined "$probe.cpp" -o "$probe" >/dev/null 2>&1
  local ok=$?
  rm -f "$probe" "$probe.cpp"
  return $ok
}

apt_install() {
  if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
    echo "fuzz.sh: $cxx cannot build fuzzers; install: $*" >&2
    exit 1
  fi
  echo "fuzz.sh: installing $*"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"
}

if ! fuzzer_links; then
  if ! command -v "$cxx" >/dev/null 2>&1; then
    # The unversioned packages name the same clang release.
    apt_install clang libclang-rt-dev
    cc=clang
    cxx=clang++
  else
    # Debian ships the fuzzer and sanitizer runtimes apart from the compiler.
    major=$("$cxx" -dumpversion | cut -d. -f1)
    apt_install "libclang-rt-$major-dev"
  fi
  if ! fuzzer_links; then
    echo "fuzz.sh: $cxx still cannot link -fsanitize=fuzzer,address,undefined" >&2
    exit 1
  fi
fi

# --- blst --------------------------------------------------------------------------------------

if [ ! -f "$blst/src/server.c" ] || [ ! -f "$blst/build/assembly.S" ] ||
  [ ! -f "$blst/bindings/blst.h" ]; then
  if [ -n "${BLST_SRC:-}" ]; then
    echo "fuzz.sh: BLST_SRC=$BLST_SRC is not a blst source tree" >&2
    exit 1
  fi
  node scripts/fetch-blst.mjs
fi

# blst gets coverage (so the fuzzer can steer through its decoders) and both sanitizers (so a bad
# read of our buffers inside it is caught); its assembly is not instrumented either way. Always
# optimised: unoptimised field arithmetic is far too slow.
blst_flags="-O2 -g -fno-builtin -D__BLST_PORTABLE__ -fno-omit-frame-pointer
  -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
blst_objects=("$out/blst/server.o" "$out/blst/assembly.o")
stamp="$out/blst/flags"
mkdir -p "$out/blst"
if [ "$(cat "$stamp" 2>/dev/null)" != "$cc $blst_flags $blst" ] ||
  [ ! -f "$out/blst/server.o" ] || [ "$blst/src/server.c" -nt "$out/blst/server.o" ] ||
  [ ! -f "$out/blst/assembly.o" ] || [ "$blst/build/assembly.S" -nt "$out/blst/assembly.o" ]; then
  echo "fuzz.sh: compiling blst"
  # shellcheck disable=SC2086  # the flags are meant to split
  "$cc" -c $blst_flags "$blst/src/server.c" -o "$out/blst/server.o"
  "$cc" -c -D__BLST_PORTABLE__ "$blst/build/assembly.S" -o "$out/blst/assembly.o"
  echo "$cc $blst_flags $blst" >"$stamp"
fi

# --- harnesses ---------------------------------------------------------------------------------

# shellcheck disable=SC2054  # the commas belong to -fsanitize
harness_flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -Wall -Wextra
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
  -Isrc -isystem "$blst/bindings")
for h in "${harnesses[@]}"; do
  echo "fuzz.sh: building fuzz_$h"
  if [ "$h" = hex ]; then
    sources=(fuzz/fuzz_hex.cpp src/hex.cpp)
  else
    sources=("fuzz/fuzz_$h.cpp" src/encoding.cpp "${blst_objects[@]}")
  fi
  "$cxx" "${harness_flags[@]}" "${sources[@]}" -o "$out/fuzz_$h"
done

# --- runs --------------------------------------------------------------------------------------

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=()
summary=()
for h in "${harnesses[@]}"; do
  # The fuzzer adds what it finds to its corpus directory: give it a copy of the seeds.
  mkdir -p "$work/$h"
  if [ -d "fuzz/corpus/$h" ]; then cp -R "fuzz/corpus/$h/." "$work/$h/"; fi
  artifacts="$out/artifacts/$h"
  rm -rf "$artifacts"
  mkdir -p "$artifacts" "$out/logs"
  log="$out/logs/$h.log"

  if [ "$seconds" -eq 0 ]; then
    limit=(-runs=0)
    echo "fuzz.sh: fuzz_$h over the seeds"
  else
    limit=(-max_total_time="$seconds")
    echo "fuzz.sh: fuzzing fuzz_$h for ${seconds}s"
  fi
  status=0
  "$out/fuzz_$h" "${limit[@]}" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work/$h" >"$log" 2>&1 || status=$?

  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  grown=$(find "$work/$h" -type f | wc -l)
  found=$(find "$artifacts" -type f | wc -l)
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed+=("$h")
    summary+=("fuzz_$h: FAILED (exit $status), ${runs:-?} runs; log $log")
    echo "---- fuzz_$h failed (exit $status); end of $log:"
    tail -n 60 "$log"
    for f in "$artifacts"/*; do
      [ -f "$f" ] || continue
      echo "---- input $f ($(wc -c <"$f") bytes), hex:"
      od -An -v -tx1 "$f" | tr -d ' \n'
      echo
      echo "reproduce: $out/fuzz_$h $f"
    done
  else
    summary+=("fuzz_$h: ok, ${runs:-?} runs (${rate:-?}/s), working corpus ${grown} files")
  fi
done

echo "---- summary"
printf '%s\n' "${summary[@]}"
if [ "${#failed[@]}" -ne 0 ]; then
  echo "fuzz.sh: failures in: ${failed[*]}" >&2
  exit 1
fi
