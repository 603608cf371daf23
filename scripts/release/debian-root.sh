#!/usr/bin/env bash
# Unpacks Debian packages, with everything they depend on, into a folder: a sysroot to build
# against or a root to run a program in. The packages come from this machine's Debian mirror (the
# first one its apt sources name; DEBIAN_MIRROR overrides it), through apt with a state of its own,
# so the machine's own package lists and installed packages are not touched. apt checks the
# suite's signature against Debian's archive keyring and every package against the signed index.
#
#   scripts/release/debian-root.sh DIR SUITE ARCH PACKAGE...
#   scripts/release/debian-root.sh --mirror [ETC_APT]   prints the mirror it would use, found in
#                                                       ETC_APT (default /etc/apt)
#
# The apt sources may be in either form: deb822 stanzas in sources.list.d/*.sources, or one-line
# entries in sources.list and sources.list.d/*.list. The first Debian mirror (a URI ending in
# /debian) of an enabled binary source is used, the deb822 files first.
#
# Nothing is installed or configured: the packages are only unpacked (no maintainer scripts run).
# Unpacking again into an existing DIR is a no-op when DIR/.packages lists the same request.
set -euo pipefail

# debian_mirror ETC_APT: prints the first Debian mirror that the apt sources under ETC_APT name;
# prints nothing when there is none. A file that cannot be read is named by awk, and skipped.
debian_mirror() {
  local etc=$1 file found=
  local stanzas=() lines=()
  for file in "$etc"/sources.list.d/*.sources; do
    [ -f "$file" ] && stanzas+=("$file")
  done
  for file in "$etc"/sources.list "$etc"/sources.list.d/*.list; do
    [ -f "$file" ] && lines+=("$file")
  done
  if [ ${#stanzas[@]} -gt 0 ]; then
    # One stanza a paragraph; a stanza counts when its Types has deb and it is not disabled.
    found=$(awk '
      function flush(  i) {
        if (types ~ /(^|[ \t])deb([ \t]|$)/ && enabled != "no") {
          for (i = 1; i <= n; i++) if (uris[i] ~ /\/debian\/?$/) { print uris[i]; found = 1; exit }
        }
        types = ""; enabled = ""; n = 0
      }
      FNR == 1 { flush() }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      tolower($1) == "types:" { types = substr($0, index($0, ":") + 1) }
      tolower($1) == "uris:" { for (i = 2; i <= NF; i++) uris[++n] = $i }
      tolower($1) == "enabled:" { enabled = tolower($2) }
      END { if (!found) flush() }
    ' "${stanzas[@]}") || true
  fi
  if [ -z "$found" ] && [ ${#lines[@]} -gt 0 ]; then
    # deb [option=value ...] URI SUITE COMPONENT...
    found=$(awk '
      $1 == "deb" {
        i = 2
        if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
        if ($i ~ /\/debian\/?$/) { print $i; exit }
      }
    ' "${lines[@]}") || true
  fi
  [ -z "$found" ] || echo "$found"
}

if [ "${1:-}" = --mirror ]; then
  mirror=$(debian_mirror "${2:-/etc/apt}")
  [ -n "$mirror" ] || { echo "$0: found no Debian mirror in the apt sources under ${2:-/etc/apt}" >&2; exit 1; }
  echo "$mirror"
  exit 0
fi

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

mirror=${DEBIAN_MIRROR:-$(debian_mirror /etc/apt)}
if [ -z "$mirror" ]; then
  echo "$0: found no Debian mirror (a URI ending in /debian) in /etc/apt/sources.list.d/*.sources," \
    "/etc/apt/sources.list or /etc/apt/sources.list.d/*.list; set DEBIAN_MIRROR" >&2
  exit 1
fi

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
