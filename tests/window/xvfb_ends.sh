#!/usr/bin/env bash
# A window session ended from outside, one way (WAY) at every screen: the splash, the handicap
# prompt, the briefing while its text still scrolls, the warhead prompt, the controls, the battle
# and the end screen. WAY is a signal the program handles (INT, TERM, HUP, QUIT), or the window
# closed by its window manager (openbox): its close button (close) or Alt+F4 (alt-f4).
# Every time the recording and the event log end with a line that says where (M ms) and why, the
# screenshot the window wrote at its end is the headless replay's of the recording run for M ms,
# byte for byte (as it is without --run-for, which the end line sets), and the replay's event log
# is the window's up to its last line. Each step waits
# for a state of the window (a picture that F12 saves, a key in the recording, an event logged,
# the title), never for a time.
# Usage: xvfb_ends.sh path/to/skyward WAY. Exits 77 (skipped) without Xvfb, xdotool, xwininfo or,
# for a close, openbox.
set -euo pipefail
skyward=$(realpath "$1")
way=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb.sh"
needs=(Xvfb xdotool xwininfo)
case $way in
  INT | TERM | HUP | QUIT) ;;
  close | alt-f4) needs+=(openbox) ;;
  *)
    echo "xvfb_ends: no way $way"
    exit 2
    ;;
esac
begin_test "${needs[@]}"
fail() {
  echo "xvfb_ends $way: $*" >&2
  exit 1
}

if [[ $way == close || $way == alt-f4 ]]; then
  openbox --sm-disable >/dev/null 2>&1 &
  wm_pid=$!
  trap 'kill "$wm_pid" 2>/dev/null || true; end_session' EXIT
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
fi

speed=2
mkdir -p "$work/pictures" "$work/config"
echo "XDG_PICTURES_DIR=\"$work/pictures\"" >"$work/config/user-dirs.dirs"

# The screens that stand still, as the headless runner's screenshots have them.
"$skyward" --headless --speed $speed --run-for 9000 --screenshot "$work/prompt.png"
printf '3000 "0" Enter\n' >"$work/to_warhead.txt"
"$skyward" --headless --speed $speed --input "$work/to_warhead.txt" --run-for 9000 \
  --screenshot "$work/warhead.png"
printf '3000 "0" Enter\n6000 4\n' >"$work/to_controls.txt"
"$skyward" --headless --speed $speed --input "$work/to_controls.txt" --run-for 9000 \
  --screenshot "$work/controls.png"

# The current name of an output the window is writing (its temporary name until the run ends).
partial() { compgen -G "$(dirname "$1")/.$(basename "$1").partial-*" | head -1 || true; }
# Waits (up to 60 s) until the recording or the event log being written holds a line matching.
wait_written() { # FILE PATTERN
  local i f
  for i in $(seq 3000); do
    f=$(partial "$1")
    [[ -n $f ]] && grep -qs "$2" "$f" && return 0
    kill -0 "$game_pid" 2>/dev/null || fail "the game ended before $1 held $2"
    sleep 0.02
  done
  fail "no line matching $2 in $1"
}
# The window's screen as F12 saves it, in $work/seen.png.
look() {
  local shot
  shot=$(f12_picture) || fail "F12 saved no screenshot"
  mv "$shot" "$work/seen.png"
}
# Waits (up to 60 s) until the window shows the screen of a reference picture.
wait_screen() { # PNG
  local i
  for i in $(seq 1200); do
    look
    cmp -s "$work/seen.png" "$1" && return 0
    kill -0 "$game_pid" 2>/dev/null || fail "the game ended before it showed $(basename "$1")"
  done
  fail "the window never showed $(basename "$1")"
}
bits() { od -An -tu1 -j24 -N1 "$1" | tr -d ' '; } # a PNG's bits a pixel: 2 graphics, 4 text

# Starts the game and waits for its window to be shown and to have the focus.
start() {
  rm -rf "$work/pictures"/* "$work"/run.* "$work"/.run.*
  (
    cd "$work/pictures"
    export XDG_CONFIG_HOME="$work/config"
    exec "$skyward" --mute --speed $speed --record "$work/run.txt" --events "$work/run.jsonl" \
      --screenshot "$work/run.png" --audio "$work/run.wav" 2>"$work/stderr"
  ) &
  game_pid=$!
  local i
  WINDOW_ID=
  for i in $(seq 600); do
    WINDOW_ID=$(xdotool search --name '^Skyward' 2>/dev/null | head -1 || true)
    if [[ -n $WINDOW_ID ]] && xwininfo -id "$WINDOW_ID" 2>/dev/null | grep -q IsViewable &&
      xdotool windowfocus --sync "$WINDOW_ID" 2>/dev/null; then
      return 0
    fi
    kill -0 "$game_pid" 2>/dev/null || fail "the game ended before its window appeared: $(cat "$work/stderr")"
    sleep 0.1
  done
  fail "the window did not appear: $(cat "$work/stderr")"
}

# Ends the session the way under test.
end_it() {
  case $way in
    close)
      # The rightmost button of the frame's title bar.
      local frame x y w
      frame=$(xwininfo -tree -id "$WINDOW_ID" | awk '/Parent window id/ { print $4 }')
      read -r x y w < <(xwininfo -id "$frame" |
        awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
             /Width/ { w = $2 } END { print x, y, w }')
      xdotool mousemove $((x + w - 10)) $((y + 10)) click 1
      ;;
    alt-f4) xdotool key alt+F4 ;;
    *) kill -"$way" "$game_pid" ;;
  esac
}

# Plays from the start to the screen named, then ends the session there.
play_to() { # SCREEN; returns 1 when the briefing could not be caught scrolling
  local screen=$1
  start
  if [[ $screen == splash ]]; then
    local i
    for i in $(seq 1200); do
      look
      [[ $(bits "$work/seen.png") == 2 ]] && break
    done
    [[ $(bits "$work/seen.png") == 2 ]] || fail "the window never showed the splash"
    end_it
    return 0
  fi
  wait_screen "$work/prompt.png"
  [[ $screen == prompt ]] && { end_it; return 0; }
  xdotool type 0
  xdotool key Return
  if [[ $screen == briefing ]]; then
    # Held still by Pause as soon as the Enter is taken, while the briefing still scrolls.
    wait_written "$work/run.txt" ' Enter$'
    xdotool key Pause
    local i
    for i in $(seq 500); do
      [[ $(xdotool getwindowname "$WINDOW_ID") == *paused* ]] && break
      sleep 0.01
    done
    look
    if cmp -s "$work/seen.png" "$work/warhead.png" || cmp -s "$work/seen.png" "$work/prompt.png"; then
      end_it
      return 1
    fi
    end_it
    return 0
  fi
  wait_screen "$work/warhead.png"
  [[ $screen == warhead ]] && { end_it; return 0; }
  xdotool type 4
  wait_screen "$work/controls.png"
  [[ $screen == controls ]] && { end_it; return 0; }
  xdotool key space
  wait_written "$work/run.jsonl" '"game_start"'
  [[ $screen == battle ]] && { end_it; return 0; }
  wait_written "$work/run.jsonl" '"outcome"'
  end_it
}

case $way in
  close | alt-f4)
    want_code=0
    want_reason="the window was closed"
    ;;
  *)
    want_code=$((128 + $(kill -l "$way")))
    want_reason=SIG$way
    [[ $way == HUP ]] && want_reason="SIGHUP (the terminal was closed)"
    ;;
esac

for screen in splash prompt briefing warhead controls battle end; do
  caught=0
  for attempt in 1 2 3 4 5; do
    if play_to "$screen"; then caught=1; fi
    code=0
    wait_gone "$game_pid" || fail "$screen: still running a minute after the end"
    wait "$game_pid" || code=$?
    game_pid=
    ((caught)) && break
    echo "xvfb_ends $way: the briefing had stopped scrolling when Pause came; again"
  done
  ((caught)) || fail "the briefing was never caught scrolling"
  ((code == want_code)) || fail "$screen: exited $code, not $want_code: $(cat "$work/stderr")"
  last=$(tail -1 "$work/run.txt")
  [[ $last =~ ^#\ the\ session\ ended\ here,\ at\ ([0-9]+)\ ms:\ (.*)$ ]] ||
    fail "$screen: the recording ends \"$last\""
  at=${BASH_REMATCH[1]}
  [[ ${BASH_REMATCH[2]} == "$want_reason" ]] || fail "$screen: the recording ends \"$last\""
  want_line="{\"t\":$at,\"event\":\"end\",\"reason\":\"$want_reason\"}"
  [[ $(tail -1 "$work/run.jsonl") == "$want_line" ]] ||
    fail "$screen: the event log ends \"$(tail -1 "$work/run.jsonl")\", not $want_line"
  [[ -s $work/run.png && -s $work/run.wav ]] || fail "$screen: the screenshot or the sound is missing"

  "$skyward" --headless --input "$work/run.txt" --run-for "$at" --screenshot "$work/replay.png" \
    --events "$work/replay.jsonl"
  cmp -s "$work/run.png" "$work/replay.png" ||
    fail "$screen: the window's last picture is not the replay's at $at ms"
  head -n -1 "$work/run.jsonl" | cmp -s - "$work/replay.jsonl" ||
    fail "$screen: the replay's events differ: $(diff <(head -n -1 "$work/run.jsonl") "$work/replay.jsonl")"
  # Without --run-for the replay stops at the end mark by itself.
  "$skyward" --headless --input "$work/run.txt" --screenshot "$work/replay.png"
  cmp -s "$work/run.png" "$work/replay.png" || fail "$screen: the replay went on past the end mark"

  # The end fell where it was meant to.
  case $screen in
    splash)
      [[ $(bits "$work/run.png") == 2 ]] && ! grep -qv '^#' "$work/run.txt" ||
        fail "splash: the session did not end at the splash"
      ;;
    prompt | warhead | controls)
      cmp -s "$work/run.png" "$work/$screen.png" || fail "$screen: the session did not end there"
      ;;
    briefing)
      ! cmp -s "$work/run.png" "$work/prompt.png" && ! cmp -s "$work/run.png" "$work/warhead.png" ||
        fail "briefing: the session did not end while the text scrolled"
      ;;
    battle)
      grep -q '"game_start"' "$work/run.jsonl" && ! grep -q '"outcome"' "$work/run.jsonl" ||
        fail "battle: the session did not end in the battle"
      ;;
    end)
      grep -q '"outcome"' "$work/run.jsonl" || fail "end: the session ended before the end screen"
      ;;
  esac
  echo "xvfb_ends $way: $screen: ended at $at ms; the replay to there is the window's last picture"
done
leftovers=$(find "$work" -name '.*partial*')
[[ -z $leftovers ]] || fail "temporary files left: $leftovers"
