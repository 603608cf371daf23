#!/usr/bin/env bash
# Packs the package as it would be published and installs the tarball into new projects the way
# users do: with npm, pnpm and yarn 1, with the prebuilt binary and with a source build forced,
# with install scripts off, with a prebuilt binary that does not pass its check, and with a broken
# earlier build left beside a prebuilt binary that passes. Every install must finish, load the
# package and verify a known signature. The consumer installs run against an
# unreachable registry: the package has no dependencies and fetches nothing.
#
# Needs the prebuilt binaries of the current sources (`npm run build:prebuilt`), which packing
# checks, and the npm registry for the two other package managers (pinned versions).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

PNPM_VERSION=10.34.10
YARN_VERSION=1.22.22

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tarball=$(npm pack --silent --pack-destination "$work" | tail -n 1)
tarball="$work/$tarball"
echo "packed $(basename "$tarball") ($(du -h "$tarball" | cut -f1))"

# What installing and building need, and nothing else: no tests, build output or scripts other
# than those of scripts/install/.
listing=$(tar tzf "$tarball")
if grep -P '^package/(test|fuzz|build|build-[^/]*|node_modules|\.cache)/|^package/bench/(run|native)|^package/scripts/(?!install/)' <<<"$listing"; then
  echo "the tarball holds files it should not" >&2
  exit 1
fi
for required in index.js index.mjs index.d.ts README.md LICENSE NOTICE package.json \
  scripts/install/build.mjs scripts/install/blst-files.mjs scripts/install/known-answer.cjs \
  scripts/install/host.mjs deps/source.tar.gz \
  prebuilds/linux-x64/korvane_sig.node prebuilds/linux-arm64/korvane_sig.node \
  prebuilds/win32-x64/korvane_sig.node \
  examples/basic.mjs bench/batch-verify.svg; do
  grep -qx "package/$required" <<<"$listing" || { echo "the tarball lacks $required" >&2; exit 1; }
done

# What a source build needs travels as one archive: our sources, the Node-API headers, and the
# checked blst tree with its manifest (and its COFF assembly, which a build on Windows needs).
mkdir -p "$work/archive"
tar xzf "$tarball" -C "$work/archive" package/deps/source.tar.gz
source_listing=$(tar tzf "$work/archive/package/deps/source.tar.gz")
for required in CMakeLists.txt src/addon/lib.cpp src/addon/exports.map deps/node-api/include/node_api.h \
  deps/node-api/LICENSE deps/blst/.source.json deps/blst/LICENSE deps/blst/src/server.c \
  deps/blst/build/assembly.S deps/blst/build/coff/mulx_mont_384-x86_64.s deps/blst/bindings/blst.h; do
  grep -qx "$required" <<<"$source_listing" || { echo "deps/source.tar.gz lacks $required" >&2; exit 1; }
done
if grep -E '^(test|build|node_modules|cmake|\.cache)/' <<<"$source_listing"; then
  echo "deps/source.tar.gz holds files it should not" >&2
  exit 1
fi

# The package managers, for this test only.
tools="$work/tools"
mkdir -p "$tools"
(cd "$tools" && npm init -y >/dev/null &&
  npm install --no-audit --no-fund --silent "pnpm@$PNPM_VERSION" "yarn@$YARN_VERSION")
pnpm="$tools/node_modules/.bin/pnpm"
yarn="$tools/node_modules/.bin/yarn"

offline=(env npm_config_registry=http://127.0.0.1:9/ npm_config_fetch_retries=0)

# new_project NAME: an empty project; prints its folder.
new_project() {
  local dir="$work/$1"
  mkdir -p "$dir"
  (cd "$dir" && npm init -y >/dev/null)
  echo "$dir"
}

# The smoke checks of test/smoke/, in CommonJS and as an ES module: the package loads and its
# answers to the consensus vectors are right. Run from inside the project, so that `korvane-sig`
# resolves to its installed copy.
smoke() {
  cp "$root"/test/smoke/{checks.cjs,smoke.cjs,smoke.mjs} "$1/"
  (cd "$1" && node smoke.cjs "$root/test/vectors/consensus" >/dev/null &&
    node smoke.mjs "$root/test/vectors/consensus" >/dev/null)
}

# used DIR prebuilt|source: which add-on the install left.
used() {
  local pkg="$1/node_modules/korvane-sig"
  if [ "$2" = prebuilt ]; then
    [ ! -e "$pkg/build" ] || { echo "$1: a source build happened" >&2; exit 1; }
  else
    [ -f "$pkg/build/Release/korvane_sig.node" ] || { echo "$1: no source build was made" >&2; exit 1; }
  fi
}

# Nothing but the package itself is installed: no build tooling.
only_package() {
  local others
  others=$(cd "$1/node_modules" && find . -mindepth 1 -maxdepth 1 ! -name korvane-sig ! -name '.*' | sort)
  [ -z "$others" ] || { echo "$1: the install added other packages: $others" >&2; exit 1; }
}

# logged DIR COMMAND...: runs COMMAND in DIR with its output in $work/log, shown if it fails.
logged() {
  local dir=$1
  shift
  (cd "$dir" && "$@") >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
}

# advised DIR TEXT: as on a platform without a prebuilt binary, loading the package fails, and its
# error names TEXT, the command that builds it.
advised() {
  rm -rf "$1/node_modules/korvane-sig/prebuilds"
  if (cd "$1" && node -e 'require("korvane-sig")' 2>"$work/log"); then
    echo "$1: loaded with nothing built" >&2
    exit 1
  fi
  grep -qF "$2" "$work/log" || { cat "$work/log"; exit 1; }
}

host=$(node -p 'process.platform + "-" + process.arch')
prebuilt_platform=false
case "$host" in linux-x64 | linux-arm64) prebuilt_platform=true ;; esac

# --- npm ------------------------------------------------------------------------------------
if $prebuilt_platform; then
  echo "npm: default install, the prebuilt binary passes its check"
  dir=$(new_project npm-default)
  logged "$dir" "${offline[@]}" npm install --no-audit --no-fund --foreground-scripts "$tarball"
  grep -q "using the prebuilt add-on for $host" "$work/log" || { cat "$work/log"; exit 1; }
  used "$dir" prebuilt
  only_package "$dir"
  smoke "$dir"

  echo "npm: a rebuild that accepts the prebuilt binary over a broken earlier build loads the prebuilt one"
  release="$dir/node_modules/korvane-sig/build/Release"
  mkdir -p "$release"
  head -c 4096 "$dir/node_modules/korvane-sig/prebuilds/$host/korvane_sig.node" >"$release/korvane_sig.node"
  logged "$dir" "${offline[@]}" npm rebuild korvane-sig --foreground-scripts
  grep -q "using the prebuilt add-on for $host" "$work/log" || { cat "$work/log"; exit 1; }
  smoke "$dir"
  rm -rf "$dir/node_modules/korvane-sig/build"
fi

echo "npm: install forced to build from source, from the sources in the tarball"
dir=$(new_project npm-source)
logged "$dir" env KORVANE_SIG_BUILD_FROM_SOURCE=1 "${offline[@]}" npm install --no-audit --no-fund "$tarball"
! grep -q fetching "$work/log" || { echo "the install fetched something" >&2; exit 1; }
used "$dir" source
smoke "$dir"

echo "npm: ignore-scripts=true; the prebuilt binary alone, then the advice given without it"
dir=$(new_project npm-ignore-scripts)
echo "ignore-scripts=true" >"$dir/.npmrc"
(cd "$dir" && "${offline[@]}" npm install --no-audit --no-fund "$tarball" >/dev/null)
if $prebuilt_platform; then
  used "$dir" prebuilt
  smoke "$dir"
fi
advice='npm rebuild korvane-sig --ignore-scripts=false'
advised "$dir" "$advice"
(cd "$dir" && npm rebuild korvane-sig >/dev/null)
[ ! -e "$dir/node_modules/korvane-sig/build" ] || { echo "plain npm rebuild built it after all" >&2; exit 1; }
(cd "$dir" && $advice >/dev/null)
used "$dir" source
smoke "$dir"

if $prebuilt_platform; then
  echo "npm: a prebuilt binary that fails its check falls back to a source build, saying why"
  unpacked="$work/broken"
  mkdir -p "$unpacked"
  tar xzf "$tarball" -C "$unpacked"
  head -c 4096 "$unpacked/package/prebuilds/$host/korvane_sig.node" >"$work/head"
  mv "$work/head" "$unpacked/package/prebuilds/$host/korvane_sig.node"
  broken="$work/broken.tgz"
  tar czf "$broken" -C "$unpacked" package
  dir=$(new_project npm-broken)
  logged "$dir" "${offline[@]}" npm install --no-audit --no-fund --foreground-scripts "$broken"
  grep -q "the prebuilt add-on for $host was tried and failed its check here (.*); building from source" "$work/log" ||
    { cat "$work/log"; exit 1; }
  used "$dir" source
  smoke "$dir"
fi

# --- pnpm -----------------------------------------------------------------------------------
# pnpm runs a dependency's install script only once the project allows it (`pnpm approve-builds`).
if $prebuilt_platform; then
  echo "pnpm: default install, build scripts not approved: the prebuilt binary"
  dir=$(new_project pnpm-default)
  (cd "$dir" && "${offline[@]}" timeout 300 "$pnpm" add --store-dir "$work/pnpm-store" "$tarball" >/dev/null)
  used "$dir" prebuilt
  smoke "$dir"
  echo "pnpm: the advice without a prebuilt binary: pnpm approve-builds"
  advised "$dir" 'pnpm approve-builds'
  (cd "$dir" && timeout 300 "$pnpm" approve-builds --all >/dev/null)
  used "$dir" source
  smoke "$dir"
fi

echo "pnpm: build approved, forced from source"
dir=$(new_project pnpm-source)
(cd "$dir" && "${offline[@]}" timeout 300 "$pnpm" add --store-dir "$work/pnpm-store" "$tarball" >/dev/null)
logged "$dir" env KORVANE_SIG_BUILD_FROM_SOURCE=1 "${offline[@]}" timeout 300 "$pnpm" approve-builds --all
used "$dir" source
smoke "$dir"

# --- yarn 1 ---------------------------------------------------------------------------------
if $prebuilt_platform; then
  echo "yarn 1: default install, the prebuilt binary"
  dir=$(new_project yarn-default)
  (cd "$dir" && "${offline[@]}" timeout 300 "$yarn" add --cache-folder "$work/yarn-cache" "$tarball" >/dev/null)
  used "$dir" prebuilt
  smoke "$dir"
fi

echo "yarn 1: ignore-scripts in .yarnrc, then the advice given without a prebuilt binary"
dir=$(new_project yarn-ignore-scripts)
echo "ignore-scripts true" >"$dir/.yarnrc"
(cd "$dir" && "${offline[@]}" timeout 300 "$yarn" add --cache-folder "$work/yarn-cache" "$tarball" >/dev/null)
# shellcheck disable=SC2016 # the backquotes are the text of the advice, not a command
advised "$dir" 'yarn 1: take `ignore-scripts` out of .yarnrc and run `yarn install --force`'
rm "$dir/.yarnrc"
# The reinstall brings the prebuilt binaries back; a platform without one is what is advised for.
(cd "$dir" && KORVANE_SIG_BUILD_FROM_SOURCE=1 "${offline[@]}" timeout 300 "$yarn" install --force --cache-folder "$work/yarn-cache" >/dev/null)
used "$dir" source
smoke "$dir"

echo "yarn 1: install forced to build from source"
dir=$(new_project yarn-source)
(cd "$dir" && KORVANE_SIG_BUILD_FROM_SOURCE=1 "${offline[@]}" timeout 300 "$yarn" add --cache-folder "$work/yarn-cache" "$tarball" >/dev/null)
used "$dir" source
smoke "$dir"

# --- a clone under pnpm ---------------------------------------------------------------------
# A clone fetches blst with npm itself, even when pnpm runs it and points TMPDIR into the package:
# `pnpm pack` there would pack the clone, whose packing fetches again, without end.
echo "a clone's blst fetch under pnpm's environment"
clone="$work/clone"
git clone --quiet "$root" "$clone"
mkdir -p "$clone/tmp"
ln -s "$root/node_modules" "$clone/node_modules"
(cd "$clone" &&
  TMPDIR="$clone/tmp" npm_execpath="$tools/node_modules/pnpm/bin/pnpm.cjs" \
    npm_config_user_agent="pnpm/$PNPM_VERSION" \
    timeout 120 node --input-type=module -e "
      import { fetchBlst } from './scripts/dev/fetch-blst.mjs';
      await fetchBlst();
    ")
node "$clone/scripts/dev/fetch-blst.mjs" --check
[ -z "$(ls -A "$clone/tmp")" ] || { echo "the fetch left files in the package's TMPDIR" >&2; exit 1; }

echo "package tests passed"
