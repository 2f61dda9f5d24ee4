#!/usr/bin/env bash
# CPU time of the window while each screen waits for a key, and during a battle: the game under an
# X server of its own, its own process's user + system time over 10 s.
# Usage: bench/window_idle.sh [path/to/skyward] [extra options...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
skyward=${1:-$here/../build/skyward}
shift || true
source "$here/../tests/window/xvfb.sh"
begin_session
hz=$(getconf CLK_TCK)

"$skyward" --mute --events "$work/events.jsonl" "$@" 2>"$work/stderr" &
game_pid=$!
find_window

measure() {
  local a b
  a=$(cpu_ticks "$game_pid")
  sleep 10
  b=$(cpu_ticks "$game_pid")
  awk -v n=$((b - a)) -v hz="$hz" -v what="$1" \
    'BEGIN { printf "%-22s %5.2f%% of one core (%d ticks in 10 s)\n", what, 100 * n / hz / 10, n }'
}

sleep 8                      # past the splash
measure "handicap prompt"
xdotool type 0
xdotool key Return
sleep 1
measure "warhead prompt"
xdotool type 4
sleep 1
measure "controls screen"
xdotool key space
sleep 1
measure "battle"
wait_for_line "$work/events.jsonl" outcome 60
sleep 1
measure "play-again prompt"
xdotool type n
wait "$game_pid" || true
game_pid=
