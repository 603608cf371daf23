#!/usr/bin/env bash
# Builds the add-on for WebAssembly (wasm32-wasi, one thread) into wasm/: korvane_sig.wasm (blst's
# C code without assembly, the engine and add-on sources, and emnapi's C library), and
# runtime.cjs / runtime.mjs, the JavaScript that instantiates it on any host (src/wasm/host.mjs
# bundled with emnapi's Node-API in JavaScript). Needs clang 14, lld and the wasm32 C and C++
# libraries (Debian: clang-14 lld wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32
# libclang-rt-14-dev-wasm32) and the npm devDependencies emnapi, @emnapi/core, @emnapi/runtime and
# esbuild. Usage: scripts/release/build-wasm.sh [output folder]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
dest="${1:-$root/wasm}"
out="$dest/korvane_sig.wasm"
obj="$root/build-wasm/obj"
blst="${BLST_SRC:-$root/deps/blst}"
emnapi="$root/node_modules/emnapi"
CXX="${CXX:-clang++-14}"
CC="${CC:-clang-14}"
target=wasm32-wasi

missing=()
command -v "$CC" >/dev/null || missing+=("$CC (Debian: clang-14)")
command -v "$CXX" >/dev/null || missing+=("$CXX (Debian: clang-14)")
command -v wasm-ld >/dev/null || command -v wasm-ld-14 >/dev/null || missing+=("wasm-ld (Debian: lld)")
[[ -f /usr/lib/wasm32-wasi/libc.a && -f /usr/share/doc/wasi-libc/copyright ]] || missing+=("wasi-libc")
[[ -f /usr/lib/wasm32-wasi/libc++.a || -f /usr/lib/llvm-14/lib/wasm32-wasi/libc++.a ]] ||
  missing+=("libc++-14-dev-wasm32")
[[ -f /usr/lib/wasm32-wasi/libc++abi.a || -f /usr/lib/llvm-14/lib/wasm32-wasi/libc++abi.a ]] ||
  missing+=("libc++abi-14-dev-wasm32")
[[ -n "$(find /usr/lib/llvm-14/lib/clang -name 'libclang_rt.builtins-wasm32.a' 2>/dev/null)" ]] ||
  missing+=("libclang-rt-14-dev-wasm32")
[[ -f "$emnapi/lib/$target/libemnapi-basic.a" ]] || missing+=("npm emnapi (run npm ci)")
esbuild="$root/node_modules/.bin/esbuild"
[[ -x "$esbuild" ]] || missing+=("npm esbuild (run npm ci)")
[[ -f "$blst/src/server.c" ]] || missing+=("blst sources in $blst (node scripts/dev/fetch-blst.mjs)")
if ((${#missing[@]})); then
  printf 'build-wasm: missing: %s\n' "${missing[@]}" >&2
  exit 1
fi

# Switches for measuring variants (the defaults are the release build): OPT_LEVEL for our code,
# BLST_OPT and BLST_INLINE (its inline threshold) for blst's, BLST_FLAGS (more flags for blst),
# WASM_FEATURES (clang -m flags for all), LTO=1 (link-time optimisation of our C++; blst declares
# some bool parameters as int, which LTO turns into traps), PROFILE=1 (keep the name section).
opt="-O${OPT_LEVEL:-2}"
read -r -a features <<<"${WASM_FEATURES-}"
read -r -a blst_extra <<<"${BLST_FLAGS-}"
lto=()
[[ "${LTO:-0}" == 1 ]] && lto=(-flto)
strip=('-Wl,--strip-all')
[[ "${PROFILE:-0}" == 1 ]] && strip=()

mkdir -p "$obj" "$(dirname "$out")"
rm -f "$obj"/*.o
common=(--target="$target" "${features[@]}" -fvisibility=hidden -ffunction-sections -fdata-sections)
# Without threads: the pool runs every job on the calling thread.
cxxflags=("${common[@]}" "${lto[@]}" "$opt" -std=c++20 -DKORVANE_SIG_NO_THREADS -D_WASI_EMULATED_GETPID
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast)

pids=()
# blst's portable C multiplies 32-bit limbs through one generic loop, mul_mont_n(..., n), called with
# n = 12 (384 bits) or 8 (256 bits); at clang's default inline threshold it stays one function and
# n a variable. A higher threshold inlines it into mul_mont_384, sqr_mont_384, mul_mont_384x and
# the other callers, where n is a constant and the inner loops unroll: sign, verify and batches take
# about 0.8 of the time (docs/performance-wasm.md), for a module of 646 KB instead of 413 KB.
"$CC" "${common[@]}" "-O${BLST_OPT:-2}" -D__BLST_NO_ASM__ -fno-builtin -mllvm "-inline-threshold=${BLST_INLINE:-600}" \
  "${blst_extra[@]}" -c "$blst/src/server.c" \
  -o "$obj/blst.o" &
pids+=($!)
for src in "$root"/src/engine/*.cpp; do
  "$CXX" "${cxxflags[@]}" -isystem "$blst/bindings" -c "$src" \
    -o "$obj/engine_$(basename "$src" .cpp).o" &
  pids+=($!)
done
for src in "$root"/src/addon/*.cpp "$root"/src/wasm/*.cpp; do
  "$CXX" "${cxxflags[@]}" -DNAPI_VERSION=8 -DBUILDING_NODE_EXTENSION \
    -isystem "$emnapi/include/node" -isystem "$blst/bindings" -I "$root/src/addon" \
    -I "$root/src/engine" -c "$src" -o "$obj/$(basename "$(dirname "$src")")_$(basename "$src" .cpp).o" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
((status == 0)) || { echo 'build-wasm: compilation failed' >&2; exit 1; }

# A reactor (no main), with the exports emnapi calls; Node-API functions are imported from the
# host (emnapi's JavaScript), the rest is emnapi's "basic" library (no threads).
"$CXX" --target="$target" "${features[@]}" "${lto[@]}" "$opt" -mexec-model=reactor "$obj"/*.o \
  -L"$emnapi/lib/$target" -lemnapi-basic -lwasi-emulated-getpid \
  -Wl,--gc-sections "${strip[@]}" \
  -Wl,-z,stack-size=1048576 -Wl,--stack-first \
  -Wl,--initial-memory=16777216 \
  -Wl,--export=malloc -Wl,--export=free \
  -Wl,--export=napi_register_wasm_v1 \
  -Wl,--export-if-defined=node_api_module_get_api_version_v1 \
  -Wl,--import-undefined -Wl,--export-table \
  -o "$out"
echo "build-wasm: $out ($(stat -c %s "$out") bytes)"

# The JavaScript half, as CommonJS (Node.js's require, Deno, Bun) and as an ES module (browsers,
# bundlers), with the licences of what it bundles kept at its end; emnapi's references to the global
# Promise bound to the one the host had at load (src/wasm/intrinsics.mjs).
for format in cjs esm; do
  file="$dest/runtime.$([[ $format == cjs ]] && echo cjs || echo mjs)"
  "$esbuild" "$root/src/wasm/host.mjs" --bundle --minify-syntax --minify-identifiers --format="$format" --platform=neutral \
    --inject:"$root/src/wasm/intrinsics.mjs" --legal-comments=eof --log-level=warning --outfile="$file"
  echo "build-wasm: $file ($(stat -c %s "$file") bytes)"
done

# The licences of what the module and the runtime carry besides our code and blst (NOTICE): emnapi's
# C library and JavaScript (MIT), and wasi-libc, the C library linked in (Debian's copyright file).
licenses="$dest/LICENSES"
{
  echo "The WebAssembly build (korvane_sig.wasm, runtime.cjs, runtime.mjs) includes the following."
  for package in emnapi @emnapi/core @emnapi/runtime @emnapi/wasi-threads; do
    printf '\n===== %s %s (npm package) =====\n\n' "$package" \
      "$(node -p "require('$root/node_modules/$package/package.json').version")"
    cat "$root/node_modules/$package/LICENSE"
  done
  printf '\n===== wasi-libc =====\n\n'
  cat /usr/share/doc/wasi-libc/copyright
} >"$licenses"
echo "build-wasm: $licenses"

# What the build was made from, which packing checks (scripts/release/prepack.mjs).
node "$root/scripts/release/source-digest.mjs" --wasm "$dest/SOURCES"
