#!/usr/bin/env bash
# The window's recording under an X server of its own: a recording that cannot be written whole
# fails the run and leaves nothing under its name; one that can is put in place complete. A
# signal at a prompt or at the splash ends the session at once; its outputs are kept, complete, the
# last lines of its recording and event log saying where and why they end, and it replays.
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
grep -q '^skyward: /dev/full: cannot write the recording: No space left on device$' "$work/err" ||
  fail "--record /dev/full said: $(cat "$work/err")"

# A plain file: put in place whole, the recording's header first, no temporary file left beside.
"$skyward" --mute --run-for 300 --record "$work/keys.txt" 2>"$work/err" </dev/null ||
  fail "--record keys.txt failed: $(cat "$work/err")"
head -1 "$work/keys.txt" | grep -q '^# skyward recording, format ' ||
  fail "the recording begins \"$(head -1 "$work/keys.txt")\""
leftovers=$(find "$work" -name '.*partial*')
[[ -z $leftovers ]] || fail "temporary files left: $leftovers"

# A signal while the handicap prompt waits (virtual time stands still there), and SIGHUP (the
# terminal closed) during the splash. Either goes once the session is under way (its recording
# begun, the signals caught); where it finds the session (after the splash's 6 s, or at once) may
# differ on a slow machine, what it leaves does not.
for case in "TERM 6 143" "HUP 0 129"; do
  read -r sig after want <<<"$case"
  rm -f "$work/rec.txt" "$work/ev.jsonl" "$work/shot.png"
  "$skyward" --mute --record "$work/rec.txt" --events "$work/ev.jsonl" \
    --screenshot "$work/shot.png" 2>"$work/err" </dev/null &
  game_pid=$!
  wait_for_line "$work/rec.txt" '^# skyward recording' 60 || fail "SIG$sig: no session began"
  sleep "$after"
  kill -"$sig" "$game_pid"
  code=0
  # Seen within a few tens of milliseconds.
  wait_gone "$game_pid" || fail "SIG$sig after ${after}s: still running after a minute"
  wait "$game_pid" || code=$?
  game_pid=
  ((code == want)) || fail "SIG$sig after ${after}s exited $code: $(cat "$work/err")"
  tail -1 "$work/rec.txt" | grep -Eq "^# the session ended here, at [0-9]+ ms: SIG$sig" ||
    fail "SIG$sig: the recording ends \"$(tail -1 "$work/rec.txt")\""
  head -1 "$work/rec.txt" | grep -q '^# skyward recording, format ' ||
    fail "SIG$sig: the recording begins \"$(head -1 "$work/rec.txt")\""
  tail -1 "$work/ev.jsonl" | grep -Eq "^\{\"t\":[0-9]+,\"event\":\"end\",\"reason\":\"SIG$sig" ||
    fail "SIG$sig: the event log ends \"$(tail -1 "$work/ev.jsonl")\""
  [[ -s $work/shot.png ]] || fail "SIG$sig: the screenshot was not put in place"
  "$skyward" --headless --input "$work/rec.txt" --run-for 10000 --events "$work/replay.jsonl" ||
    fail "SIG$sig: the recording does not replay"
done
leftovers=$(find "$work" -name '.*partial*')
[[ -z $leftovers ]] || fail "temporary files left: $leftovers"
echo "xvfb_outputs: a failed recording is refused, a good one is put in place, a signal keeps all"
