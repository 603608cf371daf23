#!/usr/bin/env bash
# Builds the libFuzzer harnesses in fuzz/ into build-fuzz/ with CMake (KORVANE_SIG_FUZZ) and runs
# each one for a while, seeded from fuzz/corpus/. Exits non-zero if any harness fails.
#
#   bash scripts/ci/fuzz.sh [seconds]    seconds per harness, default 20; 0 runs only the seeds
#
# Needs CMake, and clang with its fuzzer runtime. When they are missing and we are root, they are
# installed with apt-get (scripts/dev/tools.sh): `cmake`, `clang libclang-rt-dev`, or
# `libclang-rt-<N>-dev` for an existing clang N.
# FUZZ_CC / FUZZ_CXX pick another clang (CC / CXX are left alone: they are often gcc).
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-20}
if ! [[ $seconds =~ ^[0-9]+$ ]]; then
  echo "usage: bash scripts/ci/fuzz.sh [seconds-per-harness]" >&2
  exit 2
fi

harnesses=(hex scalar public_key signature)
out="$PWD/build-fuzz"
# Absolute, so that CMake does not read it relative to the build directory.
blst=$(realpath -m "${BLST_SRC:-deps/blst}")
cc=${FUZZ_CC:-clang}
cxx=${FUZZ_CXX:-clang++}

mkdir -p "$out"

# --- toolchain ---------------------------------------------------------------------------------

FUZZ_CXX=$cxx bash scripts/dev/tools.sh cmake fuzzer
# Without the clang asked for, the tools brought the unversioned one.
if ! command -v "$cxx" >/dev/null 2>&1; then
  cc=clang
  cxx=clang++
  FUZZ_CXX=$cxx bash scripts/dev/tools.sh fuzzer
fi

# --- build -------------------------------------------------------------------------------------

# CMakeLists.txt names blst's sources and checks the tree; here we only make sure it is fetched
# (a no-op when deps/blst already holds the pinned sources).
if [ -z "${BLST_SRC:-}" ]; then
  node scripts/dev/fetch-blst.mjs
fi

# Ninja when there is one; an existing build directory keeps the generator it was made with.
generator=()
if [ ! -f "$out/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
  generator=(-G Ninja)
fi
echo "fuzz.sh: building the harnesses"
cmake -S . --preset fuzz -B "$out" "${generator[@]}" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_CXX_COMPILER="$cxx" -DBLST_SRC_DIR="$blst" >"$out/configure.log" 2>&1 || {
  cat "$out/configure.log" >&2
  echo "fuzz.sh: cmake could not configure $out" >&2
  exit 1
}
cmake --build "$out" --parallel "$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)" \
  --target "${harnesses[@]/#/fuzz_}"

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
