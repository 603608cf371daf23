#!/usr/bin/env bash
# Unpacks Debian packages, with everything they depend on, into a folder: a sysroot to build
# against or a root to run a program in. The packages come from this machine's Debian mirror (the
# first one its apt sources name; DEBIAN_MIRROR overrides it), through apt with a state of its own,
# so the machine's own package lists and installed packages are not touched. apt checks the
# suite's signature against Debian's archive keyring and every package against the signed index.
#
#   scripts/debian-root.sh DIR SUITE ARCH PACKAGE...
#
# Nothing is installed or configured: the packages are only unpacked (no maintainer scripts run).
# Unpacking again into an existing DIR is a no-op when DIR/.packages lists the same request.
set -euo pipefail

if [ $# -lt 4 ]; then
  echo "usage: $0 DIR SUITE ARCH PACKAGE..." >&2
  exit 2
fi
dir=$1 suite=$2 arch=$3
shift 3
request="$suite $arch $*"
if [ -f "$dir/.packages" ] && [ "$(cat "$dir/.packages")" = "$request" ]; then
  exit 0
fi

keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -f "$keyring" ] || { echo "$0: $keyring is missing (package debian-archive-keyring)" >&2; exit 1; }

mirror=${DEBIAN_MIRROR:-}
if [ -z "$mirror" ]; then
  mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '/^URIs:/ && $2 ~ /\/debian\/?$/ { print $2; exit }')
fi
if [ -z "$mirror" ]; then
  mirror=$(awk '$1 == "deb" && $2 ~ /\/debian\/?$/ { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
fi
[ -n "$mirror" ] || { echo "$0: found no Debian mirror in the apt sources; set DEBIAN_MIRROR" >&2; exit 1; }

state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
mkdir -p "$state/lists/partial" "$state/archives/partial" "$state/parts" "$state/preferences.d"
: >"$state/status"
echo "deb [arch=$arch signed-by=$keyring] $mirror $suite main" >"$state/sources.list"
apt_opts=(
  -o "Dir::State=$state" -o "Dir::State::Lists=$state/lists" -o "Dir::State::status=$state/status"
  -o "Dir::Cache=$state" -o "Dir::Cache::Archives=$state/archives"
  -o "Dir::Etc::SourceList=$state/sources.list" -o "Dir::Etc::SourceParts=$state/parts"
  -o "Dir::Etc::PreferencesParts=$state/preferences.d"
  -o "APT::Architecture=$arch" -o "APT::Architectures::=$arch"
  -o "APT::Install-Recommends=false" -o "Acquire::Languages=none" -o "Debug::NoLocking=true"
  -o "APT::Sandbox::User=$(id -un)"
)
apt-get -qq "${apt_opts[@]}" update
apt-get -qq -y "${apt_opts[@]}" install --download-only "$@" >/dev/null

rm -rf "$dir"
mkdir -p "$dir"
for deb in "$state"/archives/*.deb; do
  dpkg-deb -x "$deb" "$dir"
done
# Suites with a merged /usr keep everything under usr/; the loader and tools are still looked up
# through /lib, /lib64 and /bin.
for top in bin sbin lib lib64; do
  if [ ! -e "$dir/$top" ] && [ -d "$dir/usr/$top" ]; then
    ln -s "usr/$top" "$dir/$top"
  fi
done
# Absolute links (libpthread.so -> /lib/...) would lead a linker or qemu-user out of DIR to this
# machine's own files; inside DIR they mean the same thing relative (computed by name alone, so
# that no link is followed out of DIR meanwhile).
find "$dir" -type l -lname '/*' -print0 | while IFS= read -r -d '' link; do
  target=$(readlink "$link")
  ln -sfn "$(realpath -s -m --relative-to="$(dirname "$link")" "$dir$target")" "$link"
done
echo "$request" >"$dir/.packages"
