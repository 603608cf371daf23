#!/usr/bin/env bash
# Proves that the prebuilt binaries depend on their sources only, not on where they were built:
# after `npm run build:prebuilt` here, the same sources are copied to another folder (another
# absolute path, of another length), built there the same way, and every file of the two
# prebuilds/ folders must be byte-identical (scripts/release/compare-builds.mjs, which names the file,
# offset and ELF sections that differ).
#
# The copy gets this tree's files that git tracks or does not ignore, and the fetched blst sources;
# its .cache/debian-roots/ is a hard-linked copy of this one (only read by the build), so the
# Debian roots are not unpacked again but still lie at another path. The copy is removed when the
# binaries match, and kept for a look when they do not.
set -euo pipefail
cd "$(dirname "$0")/../.."

say() { echo "test-reproducible: $*"; }
die() { echo "test-reproducible: $*" >&2; exit 1; }

[ -f prebuilds/SOURCES ] || die "no prebuilds/SOURCES; run \`npm run build:prebuilt\` first"
[ -d .cache/debian-roots ] || die "no .cache/debian-roots; run \`npm run build:prebuilt\` first"

# Both builds take their dates from the same commit, even if the copy could not ask git.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi

work=build-reproducible
other=$work/second-copy-of-korvane-sig
rm -rf "$work"
mkdir -p "$other/deps"
git ls-files -z --cached --others --exclude-standard |
  tar --null --ignore-failed-read -T - -cf - | tar -xf - -C "$other"
cp -a deps/blst "$other/deps/blst"
mkdir -p "$other/.cache"
cp -al .cache/debian-roots "$other/.cache/debian-roots"

started=$SECONDS
(cd "$other" && node scripts/release/prebuild.mjs)
say "second build, in $other: $((SECONDS - started)) s"

node scripts/release/compare-builds.mjs prebuilds "$other/prebuilds" ||
  die "the second build differs from the first (it is kept in $other)"
rm -rf "$work"
