#!/usr/bin/env bash
# A Debian root from scripts/release/debian-root.sh, kept in .cache/debian-roots/ (git-ignored) under a
# name made from the request, so that asking again for the same packages reuses it. Prints the
# root's path.
#
#   scripts/release/debian-cached-root.sh SUITE ARCH PACKAGE...
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: $0 SUITE ARCH PACKAGE..." >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
key=$(printf '%s\n' "$*" | sha256sum | cut -c1-12)
dir="$here/../../.cache/debian-roots/$1-$2-$key"
"$here/debian-root.sh" "$dir" "$@" >&2
realpath "$dir"
