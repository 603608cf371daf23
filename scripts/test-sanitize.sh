#!/usr/bin/env bash
# Builds the add-on with AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize/ and
# runs the whole test suite against that build.
set -euo pipefail
cd "$(dirname "$0")/.."

node scripts/build.mjs --sanitize

addon="$PWD/build-sanitize/Debug/korvane_sig.node"
[ -f "$addon" ] || addon="$PWD/build-sanitize/Release/korvane_sig.node"

# node itself is not built with ASan, so the runtime has to be loaded before anything else.
asan_runtime=$(${CXX:-c++} -print-file-name=libasan.so)
ubsan_runtime=$(${CXX:-c++} -print-file-name=libubsan.so)

# Leak checking is off for now: node's own allocations that live until exit would drown out
# anything of ours.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export KORVANE_SIG_TEST_ADDON="$addon" KORVANE_SIG_TEST_SANITIZED=1
LD_PRELOAD="$asan_runtime $ubsan_runtime" node --test test/*.test.mjs
