#!/usr/bin/env bash
# Packs the package as it would be published and installs the tarball into new projects the way
# users do: with npm, pnpm (its default strict build settings) and yarn 1, on a PATH without CMake
# or any compiler. The package has no install script: every install must exit 0 with no approval
# step and no word about scripts, then load the prebuilt native add-on where one ships, and the
# WebAssembly build when it is asked for or the native one is gone; each build passes the smoke
# checks. Then the cases around them: a broken earlier build left beside the prebuilt binary, a
# prebuilt binary that fails its check, install scripts off, and `npx korvane-sig build`. The
# consumer installs run against an unreachable registry: the package has no dependencies and
# fetches nothing.
#
# Needs the prebuilt binaries of the current sources (`npm run build:prebuilt`) and the WebAssembly
# build (scripts/release/build-wasm.sh), which packing checks, and the npm registry for the two
# other package managers (pinned versions).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
started=$SECONDS

PNPM_VERSION=12.30.1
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
  scripts/install/host.mjs scripts/install/load.cjs scripts/install/cli.mjs deps/source.tar.gz \
  prebuilds/linux-x64/korvane_sig.node prebuilds/linux-arm64/korvane_sig.node \
  prebuilds/win32-x64/korvane_sig.node prebuilds/checked.json \
  wasm.js wasm/korvane_sig.wasm wasm/runtime.cjs wasm/runtime.mjs wasm/LICENSES \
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

# No script runs at install time, and the command `korvane-sig` is there.
tar xzf "$tarball" -C "$work/archive" package/package.json
node -e '
  const pkg = require(process.argv[1]);
  const run = ["preinstall", "install", "postinstall", "prepare"].filter((s) => pkg.scripts?.[s]);
  if (run.length) throw new Error("the package has install scripts: " + run.join(", "));
  if (pkg.bin?.["korvane-sig"] !== "scripts/install/cli.mjs") throw new Error("no korvane-sig command");
' "$work/archive/package/package.json"
grep -q 'MIT License' <(tar xzOf "$tarball" package/wasm/LICENSES) || { echo "wasm/LICENSES lacks emnapi's licence" >&2; exit 1; }

# The package managers, for this test only.
tools="$work/tools"
mkdir -p "$tools"
(cd "$tools" && npm init -y >/dev/null &&
  npm install --no-audit --no-fund --silent "pnpm@$PNPM_VERSION" "yarn@$YARN_VERSION")

# A PATH with Node.js, the package managers and a shell's basic tools, and no CMake, compiler or
# make: what a user without build tools has.
bare="$work/bare-bin"
mkdir -p "$bare"
for tool in node sh env cat rm mkdir ln timeout; do ln -s "$(command -v "$tool")" "$bare/$tool"; done
npm_bin=$(dirname "$(readlink -f "$(command -v npm)")")
ln -s "$npm_bin/npm-cli.js" "$bare/npm"
ln -s "$npm_bin/npx-cli.js" "$bare/npx"
pnpm_cli=$(readlink -f "$tools/node_modules/.bin/pnpm")
ln -s "$pnpm_cli" "$bare/pnpm"
ln -s "$(readlink -f "$tools/node_modules/.bin/yarn")" "$bare/yarn"
for tool in cmake cc c++ gcc g++ clang make ninja; do
  if PATH=$bare command -v "$tool" >/dev/null; then echo "the bare PATH has $tool" >&2; exit 1; fi
done

offline=(env PATH="$bare" npm_config_registry=http://127.0.0.1:9/ npm_config_fetch_retries=0)

# new_project NAME: an empty project; prints its folder.
new_project() {
  local dir="$work/$1"
  mkdir -p "$dir"
  (cd "$dir" && npm init -y >/dev/null)
  echo "$dir"
}

# logged DIR COMMAND...: runs COMMAND in DIR with its output in $work/log, shown if it fails.
logged() {
  local dir=$1
  shift
  (cd "$dir" && "$@") >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
}

# install MANAGER DIR TARBALL: installs the tarball into DIR with MANAGER, on the bare PATH and
# offline; it must exit 0 and say nothing about scripts or builds to approve.
install() {
  local manager=$1 dir=$2 tgz=$3
  case $manager in
    npm) logged "$dir" "${offline[@]}" npm install --no-audit --no-fund --foreground-scripts "$tgz" ;;
    pnpm) logged "$dir" "${offline[@]}" timeout 300 pnpm add --store-dir "$work/pnpm-store" "$tgz" ;;
    yarn) logged "$dir" "${offline[@]}" timeout 300 yarn add --cache-folder "$work/yarn-cache" "$tgz" ;;
  esac
  # yarn 1 names its last step "Building fresh packages" on every install.
  if grep -iE 'script|approv|build' "$work/log" | grep -vxF '[4/4] Building fresh packages...'; then
    echo "$manager: the install spoke of scripts or builds" >&2
    exit 1
  fi
}

# runtime DIR WANTED [ENV...]: the build that `korvane-sig` loads in DIR (on the bare PATH) is
# WANTED; its warnings go to $work/log.
runtime() {
  local dir=$1 wanted=$2 got
  shift 2
  got=$(cd "$dir" && env PATH="$bare" "$@" node -p 'require("korvane-sig").runtime' 2>"$work/log")
  [ "$got" = "$wanted" ] || { echo "$dir: loaded $got, expected $wanted" >&2; cat "$work/log"; exit 1; }
}

# quiet: the load that runtime ran gave no warning.
quiet() {
  [ ! -s "$work/log" ] || { echo "the load warned:" >&2; cat "$work/log"; exit 1; }
}

# smoke DIR [cjs|mjs] [ENV...]: the smoke checks of test/smoke/, in CommonJS and as an ES module
# (or only the one named: the WebAssembly build takes seconds for them): the package loads and its
# answers to the consensus vectors are right. Run from inside the project, so that `korvane-sig`
# resolves to its installed copy; ENV... is set for each.
smoke() {
  local dir=$1 forms=(cjs mjs)
  shift
  case ${1:-} in cjs | mjs) forms=("$1"); shift ;; esac
  cp "$root"/test/smoke/{checks.cjs,smoke.cjs,smoke.mjs} "$dir/"
  for form in "${forms[@]}"; do
    (cd "$dir" && env PATH="$bare" "$@" node "smoke.$form" "$root/test/vectors/consensus" >/dev/null)
  done
}

# Nothing but the package itself is installed.
only_package() {
  local others
  others=$(cd "$1/node_modules" && find . -mindepth 1 -maxdepth 1 ! -name korvane-sig ! -name '.*' | sort)
  [ -z "$others" ] || { echo "$1: the install added other packages: $others" >&2; exit 1; }
}

host=$(node -p 'process.platform + "-" + process.arch')
native=wasm
case "$host" in linux-x64 | linux-arm64) native=native ;; esac

# --- every package manager ------------------------------------------------------------------
for manager in npm pnpm yarn; do
  step=$SECONDS
  dir=$(new_project "$manager-default")
  install "$manager" "$dir" "$tarball"
  only_package "$dir"
  runtime "$dir" "$native"
  quiet
  smoke "$dir"
  runtime "$dir" wasm KORVANE_SIG_RUNTIME=wasm
  smoke "$dir" cjs KORVANE_SIG_RUNTIME=wasm
  # The native binary gone, as on a platform without one: the wasm build, without a warning.
  rm -rf "$(readlink -f "$dir/node_modules/korvane-sig")/prebuilds"
  runtime "$dir" wasm
  quiet
  smoke "$dir" mjs
  echo "$manager: installs with no script, loads $native, and wasm when asked or without prebuilds/ ($((SECONDS - step)) s)"
done

# --- around the prebuilt binary -------------------------------------------------------------
if [ "$native" = native ]; then
  echo "npm: a broken earlier build beside the prebuilt binary: the prebuilt one loads"
  dir=$(new_project npm-broken-build)
  install npm "$dir" "$tarball"
  release="$dir/node_modules/korvane-sig/build/Release"
  mkdir -p "$release"
  head -c 4096 "$dir/node_modules/korvane-sig/prebuilds/$host/korvane_sig.node" >"$release/korvane_sig.node"
  runtime "$dir" native
  quiet
  smoke "$dir"

  echo "npm: install scripts off changes nothing"
  dir=$(new_project npm-ignore-scripts)
  echo "ignore-scripts=true" >"$dir/.npmrc"
  install npm "$dir" "$tarball"
  runtime "$dir" native
  smoke "$dir"

  echo "npm: a prebuilt binary that fails its check: the wasm build, with a warning that says why"
  unpacked="$work/broken"
  mkdir -p "$unpacked"
  tar xzf "$tarball" -C "$unpacked"
  head -c 4096 "$unpacked/package/prebuilds/$host/korvane_sig.node" >"$work/head"
  mv "$work/head" "$unpacked/package/prebuilds/$host/korvane_sig.node"
  broken="$work/broken.tgz"
  tar czf "$broken" -C "$unpacked" package
  dir=$(new_project npm-broken-prebuilt)
  install npm "$dir" "$broken"
  runtime "$dir" wasm
  grep -q "the native add-on was skipped, using the WebAssembly build: prebuilds/$host/korvane_sig.node failed its known-answer check here (it was killed by SIG" "$work/log" ||
    { cat "$work/log"; exit 1; }
  smoke "$dir" cjs
  if (cd "$dir" && env PATH="$bare" KORVANE_SIG_RUNTIME=native node -e 'require("korvane-sig")' 2>"$work/log"); then
    echo "KORVANE_SIG_RUNTIME=native loaded a binary that fails its check" >&2
    exit 1
  fi
  grep -q "KORVANE_SIG_RUNTIME=native, but no native add-on loads here: prebuilds/$host" "$work/log" ||
    { cat "$work/log"; exit 1; }
  which=$(cd "$dir" && "${offline[@]}" npx korvane-sig which 2>/dev/null)
  grep -q "^wasm (the native add-on was skipped: prebuilds/$host/korvane_sig.node failed its known-answer check" <<<"$which" ||
    { echo "npx korvane-sig which: $which" >&2; exit 1; }
fi

# --- npx korvane-sig build --------------------------------------------------------------------
echo "npx korvane-sig build: names the missing tools on the bare PATH, then builds from the tarball's sources"
dir=$(new_project npm-build)
install npm "$dir" "$tarball"
if (cd "$dir" && "${offline[@]}" npx korvane-sig build 2>"$work/log"); then
  echo "the build ran without CMake or a compiler" >&2
  exit 1
fi
for missing in 'CMake 3.15 or newer' 'a C compiler' 'a C++20 compiler' 'make or Ninja'; do
  grep -qF "$missing" "$work/log" || { cat "$work/log"; exit 1; }
done
[ ! -e "$dir/node_modules/korvane-sig/build" ] || { echo "the refused build left build/" >&2; exit 1; }
rm -rf "$dir/node_modules/korvane-sig/prebuilds"
logged "$dir" env npm_config_registry=http://127.0.0.1:9/ npx korvane-sig build
! grep -q fetching "$work/log" || { echo "the build fetched something" >&2; exit 1; }
grep -q 'it passed its known-answer check' "$work/log" || { cat "$work/log"; exit 1; }
runtime "$dir" native
quiet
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
  TMPDIR="$clone/tmp" npm_execpath="$pnpm_cli" \
    npm_config_user_agent="pnpm/$PNPM_VERSION" \
    timeout 120 node --input-type=module -e "
      import { fetchBlst } from './scripts/dev/fetch-blst.mjs';
      await fetchBlst();
    ")
node "$clone/scripts/dev/fetch-blst.mjs" --check
[ -z "$(ls -A "$clone/tmp")" ] || { echo "the fetch left files in the package's TMPDIR" >&2; exit 1; }

echo "package tests passed in $((SECONDS - started)) s"
