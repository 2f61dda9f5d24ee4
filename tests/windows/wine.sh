#!/usr/bin/env bash
# The Windows build under Wine against the Linux build: every recorded replay's screenshot, event
# log and sound the same bytes; names outside ASCII; and, under a virtual X display, a game played
# in the Windows window with real key events, recorded, replayed exactly on Linux, and a game
# recorded in the Linux window replayed exactly on Windows; Ctrl+C in the console ends a window
# session with its outputs and its recording finished.
# Usage: wine.sh path/to/skyward.exe path/to/skyward (Linux). Exits 77 (skipped) without Wine or
# the Windows build (scripts/build-windows makes it); the window part is skipped without Xvfb or
# xdotool. Wine keeps its own configuration under the Windows build's folder; its server is
# stopped at the end.
set -euo pipefail
exe=$1
linux=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
fixtures="$here/../fixtures/replay"
command -v wine >/dev/null || {
  echo "wine is needed (Debian: wine64; scripts/build-windows --test installs it)"
  exit 77
}
[[ -f $exe ]] || {
  echo "$exe is not built (scripts/build-windows)"
  exit 77
}
exe=$(realpath "$exe")
export WINEPREFIX="$(dirname "$exe")/../wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The font beside the program, as the zip has it.
cp -u /usr/share/consolefonts/alt-8x8.psf.gz "$(dirname "$exe")/"

work=$(mktemp -d)
game_pid=
XVFB_PID=
cleanup() {
  [[ -n $game_pid ]] && kill "$game_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  [[ -n $XVFB_PID ]] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
# Wine's own first start, once, makes the configuration; its messages are not the program's.
wineboot -i >/dev/null 2>&1 || true

# Every recorded replay, both ways.
for case_dir in "$fixtures"/*/; do
  name=$(basename "$case_dir")
  read -r -a args <"$case_dir/args" || true
  out="$work/$name"
  mkdir -p "$out"
  outputs() { echo --screenshot "$1/screen.png" --events "$1/events.jsonl" --audio "$1/sound.wav"; }
  mkdir -p "$out/linux" "$out/windows"
  (cd "$case_dir" && "$linux" --headless "${args[@]}" --input input.txt $(outputs "$out/linux")) ||
    fail "$name: the Linux run failed"
  if ! (cd "$case_dir" && wine "$exe" --headless "${args[@]}" --input input.txt \
    $(outputs "$out/windows") 2>"$out/stderr"); then
    fail "$name: the Windows run failed: $(cat "$out/stderr")"
    continue
  fi
  cmp -s "$out/windows/events.jsonl" "$case_dir/events.jsonl" ||
    fail "$name: the event log differs from the recorded one"
  for f in screen.png events.jsonl sound.wav; do
    cmp "$out/linux/$f" "$out/windows/$f" || fail "$name: $f differs between Linux and Windows"
  done
  echo "$name: screenshot, event log and sound ($(stat -c %s "$out/windows/sound.wav") bytes) the same"
done

# Snapshots along a run, the same files.
(cd "$fixtures/battle" && "$linux" --headless --clock 12:00:00.00 --run-for 15000 --input input.txt \
  --snapshot-every 500 --snapshot-dir "$work/snaps-linux")
if (cd "$fixtures/battle" && wine "$exe" --headless --clock 12:00:00.00 --run-for 15000 \
  --input input.txt --snapshot-every 500 --snapshot-dir "$work/snaps-windows" 2>"$work/stderr"); then
  diff -r "$work/snaps-linux" "$work/snaps-windows" >/dev/null ||
    fail "the snapshots differ between Linux and Windows"
  echo "snapshots: $(ls "$work/snaps-windows" | wc -l) pictures the same"
else
  fail "a run with snapshots failed: $(cat "$work/stderr")"
fi

# Names outside ASCII, read and written; a file replaced is replaced whole.
folder="$work/dossier-é"
mkdir -p "$folder"
cp "$fixtures/battle/input.txt" "$folder/clés-ü.txt"
echo "the old file" >"$folder/écran-ü.png"
if (cd "$folder" && wine "$exe" --headless --clock 12:00:00.00 --run-for 15000 \
  --input clés-ü.txt --screenshot écran-ü.png --audio son-ß.wav 2>"$work/stderr"); then
  cmp "$folder/écran-ü.png" "$work/battle/linux/screen.png" ||
    fail "a screenshot under a name outside ASCII differs"
  cmp "$folder/son-ß.wav" "$work/battle/linux/sound.wav" ||
    fail "a sound under a name outside ASCII differs"
  leftover=$(find "$folder" -name '.*partial*')
  [[ -z $leftover ]] || fail "temporary files were left: $leftover"
  echo "names outside ASCII: read, written and replaced"
else
  fail "a run with names outside ASCII failed: $(cat "$work/stderr")"
fi
# A folder that is not there: a clear message and a failure, nothing written.
if wine "$exe" --headless --run-for 10 --screenshot "$work/absent/é.png" 2>"$work/stderr"; then
  fail "a screenshot into a missing folder was reported written"
else
  grep -q 'é.png: cannot be written' "$work/stderr" ||
    fail "a screenshot into a missing folder: $(cat "$work/stderr")"
fi

# The window, when there is a display to make.
if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
  echo "the window is not tried: Xvfb and xdotool are needed (Debian: xvfb, xdotool)"
  ((failed == 0)) && echo "all passed" && exit 0
  exit 1
fi
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
XVFB_PID=$!
for _ in $(seq 100); do
  if [[ -s $work/display ]] && read -r n <"$work/display" && [[ $n =~ ^[0-9]+$ ]]; then
    export DISPLAY=":$n"
    break
  fi
  sleep 0.1
done
[[ -n ${DISPLAY:-} ]] || {
  echo "Xvfb did not start"
  exit 1
}
# Wine's desktop was started without a display by the runs above: started anew, with one.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
# F12's pictures go to the Pictures known folder, which Wine makes a link to the user's home: here
# a folder of the test's own, emptied; on Linux one named by a user-dirs.dirs of the test's own.
win_pictures="$WINEPREFIX/drive_c/users/$(id -un)/Pictures"
[[ -L $win_pictures ]] && rm "$win_pictures"
rm -rf "$win_pictures"
mkdir -p "$win_pictures" "$work/config" "$work/pictures-linux"
echo "XDG_PICTURES_DIR=\"$work/pictures-linux\"" >"$work/config/user-dirs.dirs"
export XDG_CONFIG_HOME="$work/config"

# Ends a game that a failed check left running, so that the next one's window is not taken for it.
stop_game() {
  [[ -n $game_pid ]] || return 0
  kill "$game_pid" 2>/dev/null || true
  wait "$game_pid" 2>/dev/null || true
  game_pid=
}
# Waits until the game's window is shown and gives it the focus.
find_window() {
  local i
  for i in $(seq 1200); do
    WINDOW_ID=$(xdotool search --name '^Skyward' 2>/dev/null | head -1 || true)
    if [[ -n $WINDOW_ID ]]; then
      xdotool windowfocus --sync "$WINDOW_ID" 2>/dev/null || xdotool windowfocus "$WINDOW_ID"
      return 0
    fi
    kill -0 "$game_pid" 2>/dev/null || {
      echo "the game ended before its window appeared: $(cat "$1/stderr")"
      return 1
    }
    sleep 0.1
  done
  echo "the window did not appear in 120 s"
  return 1
}
# Waits until a file (or its temporary file) holds a line matching a pattern.
wait_for_line() {
  local i
  for i in $(seq $(($3 * 10))); do
    grep -qs "$2" "$1" "$(dirname "$1")/.$(basename "$1").partial-"* && return 0
    sleep 0.1
  done
  echo "no line matching $2 in $1"
  return 1
}
title_once() {
  local i
  for i in $(seq 600); do
    title=$(xdotool getwindowname "$WINDOW_ID" 2>/dev/null || true)
    [[ $title == $1 ]] && return 0
    sleep 0.1
  done
  return 1
}
# One game in a window (the player's remembered settings left alone): PROGRAM... started in
# folder $1 with --record and --events there, its pictures folder $2; then the keys of a short
# battle, F12 (whose names for the next minute are taken), the pause and the answer "no".
play() {
  local dir=$1 pictures=$2
  shift 2
  mkdir -p "$dir"
  (cd "$dir" && SDL_AUDIODRIVER=dummy exec "$@" --no-settings --speed 2 --record keys.txt \
    --events live.jsonl --screenshot live.png 2>stderr) &
  game_pid=$!
  find_window "$dir" || return 1
  sleep 3.5
  xdotool type --delay 120 0
  xdotool key Return
  sleep 0.7
  xdotool type 4
  sleep 0.7
  xdotool key space
  wait_for_line "$dir/live.jsonl" game_start 30 || return 1
  sleep 0.5
  for k in Left Left Left Down Down Down Escape; do
    xdotool key "$k"
    sleep 0.15
  done
  wait_for_line "$dir/live.jsonl" outcome 120 || return 1
  sleep 1.5
  # The names F12 would take for a while are taken already: it takes the next free one and
  # replaces none.
  local s
  for s in $(seq 0 60); do
    echo taken >"$pictures/skyward-$(date -d "+$s sec" +%Y%m%d-%H%M%S).png"
  done
  xdotool key F12
  title_once "Skyward - screenshot *" || {
    echo "F12: the title says \"$title\""
    return 1
  }
  shot=${title#Skyward - screenshot }
  [[ $shot == *-2.png ]] || {
    echo "F12 took $shot, not the next free name"
    return 1
  }
  [[ $(grep -lx taken "$pictures"/skyward-*.png | wc -l) == 61 ]] || {
    echo "F12 replaced a picture already there"
    return 1
  }
  xdotool key Pause
  title_once "*paused*" || {
    echo "Pause: the title says \"$title\""
    return 1
  }
  sleep 1
  xdotool key Pause
  sleep 0.3
  xdotool type n
  local status=0
  wait "$game_pid" || status=$?
  game_pid=
  ((status == 0)) || {
    echo "the window run ended with $status: $(cat "$dir/stderr")"
    return 1
  }
}

# Recorded on Windows, replayed on Linux; F12's picture is the headless screen of that moment.
if play "$work/win" "$win_pictures" wine "$exe"; then
  win_shot=$(winepath -u "$shot" 2>/dev/null)
  (cd "$work/win" && "$linux" --headless --input keys.txt --events replay.jsonl \
    --screenshot replay.png)
  cmp -s "$work/win/live.jsonl" "$work/win/replay.jsonl" ||
    fail "the Windows window's recording replays differently on Linux"
  cmp -s "$work/win/live.png" "$work/win/replay.png" ||
    fail "the Windows window's last screen differs from its replay on Linux"
  # The moment of F12: the last key before it in the recording is the one that ended the battle;
  # the screen stands still from the outcome on, so the replay's end screen is that picture.
  at=$(awk '$2 == "n" { print $1 }' "$work/win/keys.txt")
  "$linux" --headless --input "$work/win/keys.txt" --run-for "$((at - 1))" \
    --screenshot "$work/win/f12.png"
  cmp -s "$win_shot" "$work/win/f12.png" || fail "F12's picture in the Windows window is not the screen"
  echo "Windows window: recorded $(grep -vc '^#' "$work/win/keys.txt") keys, replayed on Linux exactly;" \
    "F12's picture is the headless screen, under a name not taken; the pause showed"
else
  stop_game
  fail "the game in the Windows window"
fi

# Recorded on Linux, replayed on Windows.
if play "$work/lin" "$work/pictures-linux" "$linux"; then
  (cd "$work/lin" && wine "$exe" --headless --input keys.txt --events replay.jsonl \
    --screenshot replay.png)
  cmp -s "$work/lin/live.jsonl" "$work/lin/replay.jsonl" ||
    fail "the Linux window's recording replays differently on Windows"
  cmp -s "$work/lin/live.png" "$work/lin/replay.png" ||
    fail "the Linux window's last screen differs from its replay on Windows"
  echo "Linux window: recorded $(grep -vc '^#' "$work/lin/keys.txt") keys, replayed on Windows exactly"
else
  stop_game
  fail "the game in the Linux window"
fi

# F11 fills the screen and gives the window back, as on Linux; the sound is SDL's Windows back end
# (Wine has no device here: the window says so and plays silent).
geometry_once() {  # WIDTHxHEIGHT wanted, or "not WIDTHxHEIGHT"
  local i size
  for i in $(seq 300); do
    size=$(xdotool getwindowgeometry "$WINDOW_ID" 2>/dev/null | awk '/Geometry/ { print $2 }')
    if [[ $1 == not\ * ]]; then [[ -n $size && $size != "${1#not }" ]] && return 0
    else [[ $size == "$1" ]] && return 0; fi
    sleep 0.1
  done
  echo "the window is $size, not $1"
  return 1
}
dir="$work/fullscreen"
mkdir -p "$dir"
(cd "$dir" && exec wine "$exe" --no-settings 2>stderr) &
game_pid=$!
if find_window "$dir"; then
  before=$(xdotool getwindowgeometry "$WINDOW_ID" | awk '/Geometry/ { print $2 }')
  xdotool key F11
  if geometry_once 1280x1024; then
    xdotool key F11
    geometry_once "$before" || fail "F11 again: the window did not come back to $before"
  else
    fail "F11: the window did not fill the screen"
  fi
  wait_for_line "$dir/stderr" 'no sound device (WASAPI' 30 >/dev/null ||
    fail "the sound did not go to SDL's Windows back end: $(cat "$dir/stderr")"
  echo "F11: the window filled the screen and came back to $before; the sound went to WASAPI"
else
  fail "the window for F11"
fi
stop_game

# The console's Ctrl+C, sent by a tool of the Windows build to the programs on a
# console of Wine's own.
ctrl=$(dirname "$exe")/skyward_console_ctrl.exe
if [[ -f $ctrl ]]; then
  # Only the window is tried: Wine hands a console event to a program through a thread it makes
  # there when the program next waits, which a busy headless run seldom does. (The handler is the
  # same for both.)
  # A window session ended by Ctrl+C in its console writes everything, its recording ended with its
  # line, and replays on Linux to the same event log.
  dir="$work/ctrl-window"
  mkdir -p "$dir"
  (cd "$dir" && SDL_AUDIODRIVER=dummy exec wineconsole "$ctrl" c go code.txt \
    "$(winepath -w "$exe") --no-settings --record keys.txt --events live.jsonl \
    --screenshot live.png" >/dev/null 2>&1) &
  game_pid=$!
  if find_window "$dir"; then
    sleep 3.5
    xdotool type --delay 120 0
    xdotool key Return
    sleep 0.7
    touch "$dir/go"
    wait "$game_pid" || true
    game_pid=
    code=$(tr -d '\r\n' <"$dir/code.txt" 2>/dev/null || true)
    [[ $code == 130 ]] || fail "Ctrl+C in the window's console: the session ended with \"$code\""
    if grep -q '^# the session ended here, at [0-9]* ms: Ctrl+C$' "$dir/keys.txt" 2>/dev/null; then
      (cd "$dir" && "$linux" --headless --input keys.txt --events replay.jsonl --screenshot replay.png)
      # The live log's last line says why it ended; the replay's ends just before.
      tail -n 1 "$dir/live.jsonl" | grep -q '"event":"end","reason":"Ctrl+C"' ||
        fail "the event log ended by Ctrl+C does not say so: $(tail -n 1 "$dir/live.jsonl")"
      head -n -1 "$dir/live.jsonl" | cmp -s - "$dir/replay.jsonl" ||
        fail "the recording ended by Ctrl+C replays differently on Linux"
      cmp -s "$dir/live.png" "$dir/replay.png" ||
        fail "the screen of the session ended by Ctrl+C differs from its replay's"
      echo "Ctrl+C in the window's console: the recording ends with its line and replays exactly"
    else
      fail "Ctrl+C in the window's console: the recording has no end line: $(tail -2 "$dir/keys.txt" 2>&1)"
    fi
  else
    stop_game
    fail "the window run under the console tool"
  fi
else
  echo "Ctrl+C and Ctrl+Break are not tried: $ctrl is not built"
fi

((failed == 0)) || exit 1
echo "all passed"
