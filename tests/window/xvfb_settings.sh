#!/usr/bin/env bash
# The window's remembered settings under an X server of its own: F11, the volume, the mute and
# the window's size set in one run are back in the next; an option given wins for its run and is
# not remembered; --no-settings neither reads nor writes them; a damaged settings file is named in
# one line and the run goes on with the defaults. Each step waits for a state (the file's
# contents, the window's size), never for a time.
# Usage: xvfb_settings.sh path/to/skyward. Exits 77 (skipped) without Xvfb or xdotool.
set -euo pipefail
skyward=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb.sh"
begin_test Xvfb xdotool
# What the run printed, but the skips of the sound's place a loaded machine causes (a slow build's
# window is held up as it closes).
said() { grep -v "the sound skipped ahead" "$work/stderr" || true; }
fail() {
  echo "xvfb_settings: $*" >&2
  exit 1
}
# A sound device that opens everywhere and plays nowhere: its absence would be a line of its own.
export SDL_AUDIODRIVER=dummy
settings=$XDG_CONFIG_HOME/skyward/settings.ini
screen=

start() { # OPTIONS...: the game in a window, found and given the focus
  "$skyward" "$@" 2>"$work/stderr" &
  game_pid=$!
  find_window
  [[ -n $screen ]] || screen=$(xdotool getdisplaygeometry | tr ' ' x)
}
stop() { # the run ended by a signal, as closing the window ends it
  kill -TERM "$game_pid"
  wait_gone "$game_pid" || fail "the game did not end"
  local status=0
  wait "$game_pid" || status=$?
  game_pid=
  ((status == 143)) || fail "the run ended with $status: $(cat "$work/stderr")"
}
geometry() {
  xdotool getwindowgeometry "$WINDOW_ID" | awk '/Geometry/ { print $2 }'
}
wait_geometry() { # WxH: the window's size, once it has it (a minute only tells a fault)
  local i
  for i in $(seq 600); do
    [[ $(geometry) == "$1" ]] && return 0
    sleep 0.1
  done
  fail "$2: the window is $(geometry), not $1"
}
# Waits until the settings file holds every line given (a minute only tells a fault).
wait_settings() { # WHAT LINE...
  local what=$1 i line ok
  shift
  for i in $(seq 600); do
    ok=1
    for line in "$@"; do grep -qx "$line" "$settings" 2>/dev/null || ok=; done
    [[ -n $ok ]] && return 0
    sleep 0.1
  done
  fail "$what: the settings file is not as expected: $(cat "$settings" 2>&1)"
}

# Nothing is written until something is changed in the window.
start
wait_geometry 960x720 "the first start"
[[ ! -e $settings ]] || fail "settings written at the start: $(cat "$settings")"
# Set in the window: full screen, the volume two steps down, the sound off.
xdotool key F11
wait_settings "F11" "fullscreen = true"
wait_geometry "$screen" "F11"
xdotool key Next Next
wait_settings "Page Down" "volume = 80"
xdotool key ctrl+m
wait_settings "Ctrl+M" "fullscreen = true" "volume = 80" "mute = true"
stop
[[ -z $(said) ]] || fail "the run said: $(said)"

# Back at the next start: full screen at once; the sound off at 80 % (Ctrl+M turns it on at 80).
start
wait_geometry "$screen" "started again"
xdotool key ctrl+m
wait_settings "Ctrl+M after the restart" "volume = 80" "mute = false"
# Back to the window, made another size: the size is remembered when the run ends.
xdotool key F11
wait_settings "F11 after the restart" "fullscreen = false"
wait_geometry 960x720 "F11 after the restart"
xdotool windowsize "$WINDOW_ID" 800 600
wait_geometry 800x600 "resized"
stop
wait_settings "the run's end" "window-size = 800x600" "fullscreen = false"
start
wait_geometry 800x600 "started at the remembered size"
stop

# Options for one run win over the settings and are not remembered; a change in the window is.
start --scale 2 --volume 30 --fullscreen
wait_geometry "$screen" "--fullscreen"
xdotool key F11
wait_geometry 640x480 "--scale 2, F11"
wait_settings "F11 after --fullscreen" "fullscreen = false"
stop
wait_settings "options for one run" "window-size = 800x600" "volume = 80" "mute = false"

# --no-settings: the defaults, and nothing written.
before=$(cat "$settings")
start --no-settings
wait_geometry 960x720 "--no-settings"
xdotool key F11
wait_geometry "$screen" "--no-settings, F11"
stop
[[ $(cat "$settings") == "$before" ]] || fail "--no-settings wrote the settings: $(cat "$settings")"

# A damaged file: named in one line, the good lines taken, the bad ones left at the defaults.
printf 'fullscreen = maybe\nvolume = 500\nwindow-size = 700x525\n' >"$settings"
start
wait_geometry 700x525 "a damaged file"
[[ $(wc -l <"$work/stderr") == 1 ]] || fail "a damaged file: $(cat "$work/stderr")"
grep -q "^skyward: $settings: line 1: fullscreen: \"maybe\" is not true or false (and 1 more line" \
  "$work/stderr" || fail "a damaged file: $(cat "$work/stderr")"
xdotool key Next
wait_settings "rewritten" "volume = 90" "window-size = 700x525" "fullscreen = false"
stop

# A folder in the file's place: named at the start, once more when a setting cannot be written;
# the game goes on.
rm -f "$settings"
mkdir "$settings"
start
wait_geometry 960x720 "a folder in the way"
xdotool key F11
wait_geometry "$screen" "a folder in the way, F11"
xdotool key F11
wait_geometry 960x720 "a folder in the way, F11 again"
for _ in $(seq 600); do
  (($(said | wc -l) >= 2)) && break
  sleep 0.1
done
stop
grep -q "^skyward: $settings: is a folder, not a settings file; the defaults are used$" \
  "$work/stderr" || fail "a folder in the way: $(cat "$work/stderr")"
[[ $(grep -c 'the settings are not remembered$' "$work/stderr") == 1 ]] ||
  fail "a folder in the way, written: $(cat "$work/stderr")"
echo "xvfb_settings: remembered, overridden, ignored and damaged settings as expected"
