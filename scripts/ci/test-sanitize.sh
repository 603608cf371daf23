#!/usr/bin/env bash
# Builds the add-on with AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize/ and
# runs the whole test suite against that build.
set -euo pipefail
cd "$(dirname "$0")/../.."

node scripts/install/build.mjs --sanitize

addon="$PWD/build-sanitize/Debug/korvane_sig.node"
[ -f "$addon" ] || addon="$PWD/build-sanitize/Release/korvane_sig.node"

# node itself is not built with ASan, so the runtime has to be loaded before anything else.
asan_runtime=$(${CXX:-c++} -print-file-name=libasan.so)
ubsan_runtime=$(${CXX:-c++} -print-file-name=libubsan.so)

# Leaks are checked at exit. node itself leaves many allocations behind when it exits (V8's heap
# bookkeeping, libuv, its own startup state), none of them ours: every leak whose allocation was
# made by the node binary is suppressed. Allocation stacks are cut to the allocator and the two
# frames above it (the add-on's own operator new of the fault-injection build, which this build
# is, and the code that allocated) so that this matches only where an allocation was made, never a
# caller further up: an allocation made by the add-on while node called into it is still reported.
node_binary=$(readlink -f "$(command -v node)")
suppressions=$(mktemp)
trap 'rm -f "$suppressions"' EXIT
# glibc copies a thread attribute's processor set into memory that it keeps for the process; seen
# once in a child node process, never from the add-on, which sets no thread attributes.
printf 'leak:%s\nleak:pthread_attr_setaffinity_np\n' "$node_binary" >"$suppressions"
# The leak check at exit reads the dynamic TLS blocks that the runtime recorded from
# __tls_get_addr; with this glibc (2.36) a record can hold a stale range (seen as "DTLS 6 at
# 0x000000000bd1-0x001800001cd3" for the main thread of a `node -e` child, whose layout depends on
# the paths in its script), and the check then crashes reading it ("Tracer caught signal 11").
# So those blocks are not tracked: the add-on's thread-local values hold numbers only, never the
# one pointer to an allocation.
export ASAN_OPTIONS="detect_leaks=1:malloc_context_size=3:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export KORVANE_SIG_TEST_ADDON="$addon" KORVANE_SIG_TEST_SANITIZED=1
LD_PRELOAD="$asan_runtime $ubsan_runtime" node --test test/*.test.mjs
