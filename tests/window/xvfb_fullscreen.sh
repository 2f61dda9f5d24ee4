#!/usr/bin/env bash
# Fullscreen on a bare X server (no window manager, as in a kiosk): started with --fullscreen, then
# F11 and Alt+Enter back and forth, then the next game. Every time the picture must be the screen
# as F12 saves it (the headless screenshot): filling the X screen, letterboxed, in fullscreen, and
# in the window at its first place and size otherwise; never cropped or shifted. A window resized
# past the screen's edge is cut at the edge (nobody else keeps it on the screen), and its picture
# placed for the size it has then.
# Usage: xvfb_fullscreen.sh path/to/skyward path/to/skyward_tests. Exits 77 (skipped) without Xvfb,
# xdotool or xwd.
set -euo pipefail
skyward=$(realpath "$1")
tests=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb.sh"
begin_test Xvfb xdotool xwd
fail() {
  echo "xvfb_fullscreen: $*" >&2
  exit 1
}

mkdir -p "$work/pictures" "$work/config"
echo "XDG_PICTURES_DIR=\"$work/pictures\"" >"$work/config/user-dirs.dirs"
(
  cd "$work/pictures"
  export XDG_CONFIG_HOME="$work/config"
  exec "$skyward" --mute --fullscreen --speed 2 --events "$work/live.jsonl" 2>"$work/stderr"
) &
game_pid=$!
find_window
screen=$(xdotool getdisplaygeometry | tr ' ' x)

geometry() {
  xdotool getwindowgeometry "$WINDOW_ID" |
    awk '/Position/ { split($2, p, ","); x = p[1]; y = p[2] } /Geometry/ { g = $2 }
         END { print g "+" x "+" y }'
}
# The games ended so far (the event log is under its temporary name until the run ends).
outcomes() {
  cat "$work/live.jsonl" "$work/.live.jsonl.partial-"* 2>/dev/null | grep -c outcome || true
}
# Plays a game from the handicap prompt to its end screen, the n-th outcome in the event log.
play_to_end() {
  xdotool type --delay 120 0
  xdotool key Return
  sleep 0.7
  xdotool type 4
  sleep 0.7
  xdotool key space
  sleep 1
  for k in Left Left Down Down Escape; do
    xdotool key "$k"
    sleep 0.15
  done
  local i
  for i in $(seq 600); do
    (($(outcomes) >= $1)) && break
    sleep 0.1
  done
  (($(outcomes) >= $1)) || fail "game $1 did not end"
  sleep 1.5 # the end screen drawn, even by a slow build
}
# The end screen as F12 saves it.
shoot() {
  shot=$(f12_picture) || fail "F12 saved no screenshot"
}
# The picture on the X screen (fullscreen) or in the window must be the screenshot, scaled: looked
# at until it is, once the window has its place and size (a minute only tells a fault or a hang).
expect_picture() { # full|window WHAT
  local dump=$work/$2.xwd want i
  [[ $1 == full ]] && want="$screen+0+0" || want=$windowed
  for i in $(seq 600); do
    if [[ $(geometry) == "$want" ]]; then
      if [[ $1 == full ]]; then xwd -root -silent -out "$dump"; else xwd -id "$WINDOW_ID" -silent -out "$dump"; fi
      if SKYWARD_WINDOW_XWD="$dump" SKYWARD_WINDOW_PNG="$shot" \
        "$tests" --gtest_filter='WindowCapture.*' --gtest_brief=1 >"$work/capture.txt" 2>&1; then
        echo "xvfb_fullscreen: $2: the picture is the screen ($(geometry))"
        return 0
      fi
    fi
    sleep 0.1
  done
  [[ $(geometry) == "$want" ]] || fail "$2: the window is $(geometry), not $want"
  cat "$work/capture.txt"
  fail "$2: the picture is not the screen ($(geometry))"
}
# Waits until the window's place and size match a pattern (a glob); a minute only tells a hang.
geometry_once() {
  local i
  for i in $(seq 600); do
    [[ $(geometry) == $1 ]] && return 0
    sleep 0.1
  done
  return 1
}

sleep 3.5 # the splash
play_to_end 1
shoot
expect_picture full "started with --fullscreen"
xdotool key F11
geometry_once "960x720+*" || fail "F11: the window is $(geometry), not three times the screen"
windowed=$(geometry)
expect_picture window "F11 to the window"
xdotool key F11
expect_picture full "F11 again to fullscreen"
xdotool key alt+Return
expect_picture window "Alt+Enter to the window"
# Past the right edge of the screen: cut to what the screen shows of it.
read -r wx wy < <(geometry | awk -F+ '{ print $2, $3 }')
xdotool windowsize "$WINDOW_ID" 1200 480 # a height whose 4:3 width is whole
cut="$((${screen%x*} - wx))x480+$wx+$wy"
for _ in $(seq 100); do
  [[ $(geometry) == "$cut" ]] && break
  sleep 0.05
done
windowed=$cut
expect_picture window "resized past the screen's edge"
xdotool key alt+Return
expect_picture full "Alt+Enter again to fullscreen"
xdotool type y # the next game, in fullscreen
sleep 1
play_to_end 2
shoot
expect_picture full "the next game"
xdotool type n
status=0
wait "$game_pid" || status=$?
game_pid=
((status == 0)) || fail "the window run ended with $status: $(cat "$work/stderr")"
