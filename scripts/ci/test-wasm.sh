#!/usr/bin/env bash
# The whole test suite against the WebAssembly build: builds wasm/ (scripts/release/build-wasm.sh,
# after installing its compilers and wasm32 libraries with scripts/dev/tools.sh when they are
# missing), then runs test/*.test.mjs with KORVANE_SIG_TEST_WASM naming wasm/korvane_sig.wasm.
# Tests that measure the native build alone say so and are skipped.
#
#   scripts/ci/test-wasm.sh [node --test options...]
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS

bash scripts/dev/tools.sh clang-14 wasm-ld wasi-libc wasm-libc++ wasm-libc++abi wasm-builtins
[ -f deps/blst/src/server.c ] || node scripts/dev/fetch-blst.mjs
bash scripts/release/build-wasm.sh

KORVANE_SIG_TEST_WASM=$PWD/wasm/korvane_sig.wasm node --test "$@" test/*.test.mjs
echo "test-wasm: the suite passed against the WebAssembly build in $((SECONDS - start)) s"
