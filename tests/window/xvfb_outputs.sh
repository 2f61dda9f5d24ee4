#!/usr/bin/env bash
# The window's recording under an X server of its own: a recording that cannot be written whole
# fails the run and leaves nothing under its name; one that can is put in place complete.
# Usage: xvfb_outputs.sh path/to/skyward. Exits 77 (skipped) without Xvfb.
set -euo pipefail
skyward=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb.sh"
begin_test Xvfb
fail() {
  echo "xvfb_outputs: $*" >&2
  exit 1
}

# A device that takes no byte: the message names it, the exit code is 1.
code=0
"$skyward" --mute --run-for 300 --record /dev/full 2>"$work/err" </dev/null || code=$?
((code == 1)) || fail "--record /dev/full exited $code: $(cat "$work/err")"
grep -q '/dev/full: cannot write the recording' "$work/err" ||
  fail "--record /dev/full said: $(cat "$work/err")"

# A plain file: put in place whole, the recording's header first, no temporary file left beside.
"$skyward" --mute --run-for 300 --record "$work/keys.txt" 2>"$work/err" </dev/null ||
  fail "--record keys.txt failed: $(cat "$work/err")"
head -1 "$work/keys.txt" | grep -q '^# skyward recording, format ' ||
  fail "the recording begins \"$(head -1 "$work/keys.txt")\""
leftovers=$(find "$work" -name '.*partial*')
[[ -z $leftovers ]] || fail "temporary files left: $leftovers"
echo "xvfb_outputs: a failed recording is refused, a good one is put in place"
