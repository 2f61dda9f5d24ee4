#!/usr/bin/env bash
# A game played in the window with real key events (an X server of its own, keys typed by
# xdotool), recorded, then replayed headless: the event logs and the final screens must be equal,
# and what the sound device played (the library's file-writing device, whose clock runs a few per
# cent fast) must be the replay's sound sample for sample: no tone lost, no jump.
# With xwd (x11-apps) the window's picture at the end screen, scaled back, must also be the headless
# screenshot of that moment.
# A build with sanitizers is too slow to keep its sound in step: there the sound is not compared.
# Usage: xvfb_replay.sh path/to/skyward [path/to/skyward_tests [sanitized]]. Exits 77 (skipped)
# without Xvfb or xdotool.
set -euo pipefail
skyward=$(realpath "$1")
tests=${2:+$(realpath "$2")}
sanitized=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb.sh"
begin_test Xvfb xdotool

# Twice the machine's speed keeps the game short; the recording names the speed.
# F12's pictures go to the pictures folder, or without one to the current folder: here both.
mkdir -p "$work/pictures" "$work/config"
echo "XDG_PICTURES_DIR=\"$work/pictures\"" >"$work/config/user-dirs.dirs"
(
  cd "$work/pictures"
  export XDG_CONFIG_HOME="$work/config" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/device.raw"
  exec "$skyward" --speed 2 --record "$work/keys.txt" --events "$work/live.jsonl" \
    --screenshot "$work/live.png" 2>"$work/stderr"
) &
game_pid=$!
find_window
sleep 3.5                          # the splash; a digit typed now waits for the prompt
xdotool type --delay 120 0
xdotool key Return
sleep 0.7
xdotool type 0                     # no warhead size: dropped
sleep 0.3
xdotool type 4
sleep 0.7
xdotool key space                  # the controls screen
wait_for_line "$work/live.jsonl" game_start 10
sleep 0.5
for k in Left Left Left Down Down Down Escape; do
  xdotool key "$k"
  sleep 0.15
done
wait_for_line "$work/live.jsonl" outcome 60
sleep 1.5                          # the end screen drawn, even by a slow build
# The window's title once it matches the pattern (a glob), or after a minute as it is then.
title_once() {
  local i
  for i in $(seq 600); do
    title=$(xdotool getwindowname "$WINDOW_ID")
    [[ $title == $1 ]] && return 0
    sleep 0.1
  done
  return 1
}
xdotool key F12                    # a screenshot, named in the title
title_once "Skyward - screenshot $work/pictures/skyward-*.png" || {
  echo "F12: the title says \"$title\""
  exit 1
}
xdotool key Pause                  # the game stands still; the replay does not see it
title_once "*paused*" || {
  echo "Pause: the title says \"$title\""
  exit 1
}
sleep 1
xdotool key Pause
sleep 0.3
# The end screen, long since drawn even by a slow build, just before the key that is no answer.
if command -v xwd >/dev/null; then xwd -id "$WINDOW_ID" -out "$work/end.xwd"; fi
xdotool type x                     # no answer
sleep 0.3
xdotool type n
status=0
wait "$game_pid" || status=$?
game_pid=
if ((status != 0)); then
  echo "the window run ended with $status"
  cat "$work/stderr"
  exit 1
fi

"$skyward" --headless --input "$work/keys.txt" --events "$work/replay.jsonl" \
  --screenshot "$work/replay.png" --audio "$work/replay.wav"
if ! cmp -s "$work/live.jsonl" "$work/replay.jsonl"; then
  echo "the replay's events differ:"
  diff "$work/live.jsonl" "$work/replay.jsonl" || true
  cat "$work/keys.txt"
  exit 1
fi
cmp "$work/live.png" "$work/replay.png" || {
  echo "the final screens differ"
  exit 1
}
at=$(awk '$2 == "x" { print $1 }' "$work/keys.txt")
if [[ -e $work/end.xwd && -n $tests && -n $at ]]; then
  # The end screen as the replay shows it just before the key that is no answer.
  "$skyward" --headless --input "$work/keys.txt" --run-for "$at" --screenshot "$work/end.png"
  SKYWARD_WINDOW_XWD="$work/end.xwd" SKYWARD_WINDOW_PNG="$work/end.png" \
    "$tests" --gtest_filter='WindowCapture.*' --gtest_brief=1 >"$work/capture.txt" 2>&1 || {
    cat "$work/capture.txt"
    echo "the window's picture is not the screen"
    exit 1
  }
  echo "the window's picture, scaled back, is the headless screenshot"
  cmp "$work/end.png" "$work"/pictures/skyward-*.png || {
    echo "F12's screenshot is not the headless screenshot"
    exit 1
  }
  echo "F12's screenshot is the headless screenshot"
fi
if [[ -n $sanitized ]]; then
  echo "sound not compared in a build with sanitizers"
  echo "replayed $(grep -c . "$work/live.jsonl") events exactly"
  exit 0
fi
# A machine that held the game or the sound device up makes the device skip ahead (the window
# says so): what it played is then not the time line sample for sample, and is not compared.
if skipped=$(grep -m1 "the sound skipped ahead" "$work/stderr"); then
  echo "sound not compared: ${skipped#skyward: }"
  echo "replayed $(grep -c . "$work/live.jsonl") events exactly"
  exit 0
fi
# The device's first sample is some way into the time line: line both up at their first sound.
first_sound() { od -An -v -td2 -w2 -j "$2" "$1" | awk '$1 != 0 { print NR - 1; exit }' || true; }
device_at=$(first_sound "$work/device.raw" 0)
replay_at=$(first_sound "$work/replay.wav" 44)
[[ -n $device_at && -n $replay_at ]] || {
  echo "no sound was played"
  exit 1
}
device_left=$(($(stat -c %s "$work/device.raw") / 2 - device_at))
replay_left=$((($(stat -c %s "$work/replay.wav") - 44) / 2 - replay_at))
common=$((device_left < replay_left ? device_left : replay_left))
if ! cmp -i "$((2 * device_at)):$((44 + 2 * replay_at))" -n "$((2 * common))" \
  "$work/device.raw" "$work/replay.wav"; then
  echo "the sound played differs from the replay's"
  cat "$work/stderr"
  exit 1
fi
echo "the device played $common samples as the replay has them"
echo "replayed $(grep -c . "$work/live.jsonl") events of $(grep -vc '^#' "$work/keys.txt") keys exactly"
