#!/usr/bin/env bash
# Packs the package as it would be published and installs the tarball into empty projects:
# once with install scripts off (the prebuilt add-on alone must work on linux-x64), once forced to
# build from source. Each install must pass a sign-and-verify smoke test.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# `npm pack` runs the prepack script, which builds the prebuilt add-on first.
tarball=$(npm pack --silent --pack-destination "$work" | tail -n 1)
tarball="$work/$tarball"
echo "packed $(basename "$tarball") ($(du -h "$tarball" | cut -f1))"

# Nothing but what installing and building need: no tests, no build output, no benchmarks.
listing=$(tar tzf "$tarball")
if grep -E '^package/(test|bench|fuzz|examples|build|build-[^/]*|node_modules|deps)/' <<<"$listing"; then
  echo "the tarball holds files it should not" >&2
  exit 1
fi
for required in index.js index.mjs index.d.ts CMakeLists.txt src/lib.cpp src/exports.map scripts/build.mjs scripts/fetch-blst.mjs LICENSE NOTICE; do
  grep -qx "package/$required" <<<"$listing" || { echo "the tarball lacks $required" >&2; exit 1; }
done

smoke='
  const bls = require("korvane-sig");
  const sk = bls.SecretKey.fromKeygen(new Uint8Array(32).fill(7));
  const msg = new TextEncoder().encode("smoke");
  if (!bls.verify(msg, sk.toPublicKey(), sk.sign(msg))) throw new Error("verify failed");
  if (bls.verify(Uint8Array.of(1), sk.toPublicKey(), sk.sign(msg))) throw new Error("wrong message verified");
  console.log("smoke test passed:", require.resolve("korvane-sig"));
'
esm_smoke='
  import { SecretKey, verify } from "korvane-sig";
  const sk = SecretKey.fromKeygen(new Uint8Array(32).fill(8));
  const msg = Uint8Array.of(1, 2);
  if (!verify(msg, sk.toPublicKey(), sk.sign(msg))) throw new Error("verify failed");
'

install_into() {
  local dir=$1
  shift
  mkdir -p "$dir"
  (cd "$dir" && npm init -y >/dev/null && npm install --no-audit --no-fund "$@" "$tarball" >/dev/null)
  (cd "$dir" && node -e "$smoke" && node --input-type=module -e "$esm_smoke")
}

if [ "$(node -p 'process.platform + "-" + process.arch')" = linux-x64 ]; then
  echo "install with scripts off: the prebuilt add-on alone"
  install_into "$work/prebuilt" --ignore-scripts
  [ ! -e "$work/prebuilt/node_modules/korvane-sig/build" ] || { echo "a build happened" >&2; exit 1; }

  echo "default install: the prebuilt add-on loads, so nothing is built"
  install_into "$work/default"
  [ ! -e "$work/default/node_modules/korvane-sig/build" ] || { echo "a build happened" >&2; exit 1; }
fi

echo "install forced to build from source"
KORVANE_SIG_BUILD_FROM_SOURCE=1 install_into "$work/source"
[ -f "$work/source/node_modules/korvane-sig/build/Release/korvane_sig.node" ] || {
  echo "no source build was made" >&2
  exit 1
}
echo "package tests passed"
