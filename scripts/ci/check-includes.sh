#!/usr/bin/env bash
# Fails when a C++ file of ours includes a header it does not use (include-what-you-use, Debian's
# iwyu package). Only removals are checked: what iwyu would add is mostly headers that come in
# through others, which is no fault. Where iwyu is wrong, scripts/ci/iwyu.imp maps a header or the
# include carries `// IWYU pragma: keep`.
#
#   bash scripts/ci/check-includes.sh
set -euo pipefail
cd "$(dirname "$0")/../.."

for tool in include-what-you-use iwyu_tool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "check-includes.sh: $tool is missing (Debian: apt-get install iwyu)" >&2
    exit 1
  fi
done
[ -n "${BLST_SRC:-}" ] || node scripts/dev/fetch-blst.mjs >/dev/null

# The add-on (with its fault-injection file) and the native test programs, in compile_commands.json.
cmake -S . --preset include-check >/dev/null
report=$(iwyu_tool -p build-include-check -j "$(nproc)" src test -- \
  -Xiwyu --mapping_file="$PWD/scripts/ci/iwyu.imp" -Xiwyu --no_fwd_decls 2>&1) || true

# iwyu prints, per file, "<file> should remove these lines:" and then one "- #include" line each.
unused=$(awk '/ should remove these lines:$/ { file = $1; next }
              /^- #include/ { sub("^" ENVIRON["PWD"] "/", "", file); print file ": " substr($0, 3) }' \
  <<<"$report" | sort -u)
files=$(grep -c ' has correct #includes\| should add these lines:$' <<<"$report" || true)
if [ "$files" -eq 0 ]; then
  echo "$report" >&2
  echo "check-includes.sh: include-what-you-use checked no file" >&2
  exit 1
fi
if [ -n "$unused" ]; then
  echo "check-includes.sh: includes nothing uses:" >&2
  echo "$unused" >&2
  exit 1
fi
echo "check-includes.sh: no unused include in $files files"
