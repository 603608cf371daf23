# Sourced by the CI scripts: their messages, prefixed with the script's name.
#   say TEXT            prints "NAME: TEXT"
#   die TEXT            prints it to stderr and exits 1
#   timed WHAT CMD...   runs CMD, then says how many seconds WHAT took
# shellcheck shell=bash
messages_prefix=$(basename "$0" .sh)
say() { echo "$messages_prefix: $*"; }
die() { echo "$messages_prefix: $*" >&2; exit 1; }
timed() {
  local what=$1 started=$SECONDS
  shift
  "$@"
  say "$what: $((SECONDS - started)) s"
}
