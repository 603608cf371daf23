#!/usr/bin/env bash
# Proves the prebuilt binaries (from `npm run build:prebuilt`) where they are meant to run:
#   1. scripts/release/check-prebuilt.mjs on both: libraries, symbol versions, machine, stripped;
#   2. the smoke checks (test/smoke/prebuilt.cjs) under Debian 11's own glibc 2.31 and Node.js
#      12.22 (the oldest with Node-API 8): linux-x64 in a chroot, linux-arm64 under qemu-user;
#   3. the same under Debian unstable's Node.js (the newest Debian has) on both architectures;
#   4. a control: a binary linked the way the prebuilt ones were before (static C++ runtime,
#      this machine's glibc) must fail the check and fail to load under Debian 11, so that the two
#      tests above can be seen to catch what they are for.
# The Debian roots are unpacked once into .cache/debian-roots/ and reused. Needs root (chroot)
# and qemu-user, which is installed with apt-get when missing (scripts/dev/tools.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."

# shellcheck source=scripts/ci/messages.sh
source scripts/ci/messages.sh

[ "$(id -u)" -eq 0 ] || die "needs root (the Node.js builds run in a chroot)"
for platform in linux-x64 linux-arm64; do
  [ -f "prebuilds/$platform/korvane_sig.node" ] || die "no prebuilds/$platform/korvane_sig.node; run \`npm run build:prebuilt\` first"
done
bash scripts/dev/tools.sh qemu-aarch64 readelf cmake dpkg-deb debian-keyring x86_64-w64-mingw32-objdump

timed "symbol check" node scripts/release/check-prebuilt.mjs

fetch_roots() {
  old_x64=$(scripts/release/debian-cached-root.sh bullseye amd64 nodejs)
  old_arm64=$(scripts/release/debian-cached-root.sh bullseye arm64 nodejs)
  new_x64=$(scripts/release/debian-cached-root.sh sid amd64 nodejs)
  new_arm64=$(scripts/release/debian-cached-root.sh sid arm64 nodejs)
}
timed "Debian roots with Node.js" fetch_roots

# smoke ROOT BINARY [qemu]: copies the binary, the smoke scripts and the vectors into ROOT and runs them
# with ROOT's Node.js, in a chroot or (for another architecture) under qemu-user with ROOT as the
# library prefix. The environment is emptied so that nothing of this machine's Node.js settings
# applies.
smoke() {
  local dir=$1 binary=$2 how=${3:-chroot}
  rm -rf "$dir/korvane-smoke"
  mkdir -p "$dir/korvane-smoke/vectors"
  cp "$binary" "$dir/korvane-smoke/korvane_sig.node"
  cp test/smoke/prebuilt.cjs test/smoke/checks.cjs "$dir/korvane-smoke/"
  cp test/vectors/consensus/*.json "$dir/korvane-smoke/vectors/"
  cp test/vectors/cases.json "$dir/korvane-smoke/"
  local args=(/korvane-smoke/prebuilt.cjs /korvane-smoke/korvane_sig.node /korvane-smoke/vectors)
  if [ "$how" = qemu ]; then
    env -i PATH=/usr/bin:/bin HOME=/ "$(command -v qemu-aarch64)" -L "$dir" "$dir/usr/bin/node" "${args[@]/#/$dir}"
  else
    env -i PATH=/usr/bin:/bin HOME=/ "$(command -v chroot)" "$dir" /usr/bin/node "${args[@]}"
  fi
}

timed "linux-x64, Debian 11 (glibc 2.31), chroot" smoke "$old_x64" prebuilds/linux-x64/korvane_sig.node
timed "linux-arm64, Debian 11 (glibc 2.31), qemu" smoke "$old_arm64" prebuilds/linux-arm64/korvane_sig.node qemu
timed "linux-x64, Debian unstable, chroot" smoke "$new_x64" prebuilds/linux-x64/korvane_sig.node
timed "linux-arm64, Debian unstable, qemu" smoke "$new_arm64" prebuilds/linux-arm64/korvane_sig.node qemu

# The control: linked against this machine's glibc, as the prebuilt binary used to be.
control() {
  local out=build-prebuilt-hostglibc
  cmake -S . --preset prebuilt-hostglibc >/dev/null
  cmake --build "$out" --parallel "$(nproc)" >/dev/null
  local binary=$out/Release/korvane_sig.node report
  if report=$(node scripts/release/check-prebuilt.mjs "linux-x64=$binary"); then
    die "the check passed a binary linked against this machine's glibc: $report"
  fi
  grep -q 'newer than GLIBC_2.31' <<<"$report" || die "the check failed the control for another reason: $report"
  say "control: the check refuses it: $(grep -c 'newer than GLIBC_2.31' <<<"$report") glibc versions newer than 2.31"
  if report=$(smoke "$old_x64" "$binary" 2>&1); then
    die "the control binary loaded under Debian 11: $report"
  fi
  grep -q "version \`GLIBC_2\.3[2-9]' not found" <<<"$report" || die "the control failed under Debian 11 for another reason: $report"
  say "control: Debian 11 refuses it: $(grep -o "version \`GLIBC_[0-9.]*' not found" <<<"$report" | head -1)"
}
timed "control (a binary against this machine's glibc)" control
