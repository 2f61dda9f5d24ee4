#!/usr/bin/env bash
# The window's sound as a listener hears it: a game played in the window (an X server of its own,
# keys typed by xdotool) sounds through a PulseAudio server of its own into a null sink, whose
# monitor parec records; the recording is then replayed headless to a WAV, and the capture must be
# that WAV at one constant delay: no silence inside a tone, no step in the delay over the game, no
# tone begun late. Three games (SKYWARD_SOUND_GAMES), every one of them clean, at the priority a
# user's programs have, under a window manager (openbox) where one is installed, as on a desktop.
# Usage: pulse_sound.sh path/to/skyward [report]. With "report" every game's figures are printed
# and the run does not fail on them. Exits 77 (skipped) without Xvfb, xdotool, pulseaudio, parec,
# pactl or numpy.
set -euo pipefail
skyward=$(realpath "$1")
report=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb.sh"
begin_test Xvfb xdotool pulseaudio parec pactl
/usr/bin/python3 -c "import numpy" 2>/dev/null || {
  echo "python3-numpy is needed"
  exit 77
}

games=${SKYWARD_SOUND_GAMES:-3}
[[ $games =~ ^[1-9][0-9]*$ ]] || {
  echo "SKYWARD_SOUND_GAMES must be a whole number of games, 1 or more"
  exit 2
}

# The game may not raise its own priority, as a user's program may not without a realtime kit: as
# root the library would put its sound thread at the highest priority there is.
user=()
if ((EUID == 0)) && setpriv --bounding-set -sys_nice true 2>/dev/null; then
  user=(setpriv --bounding-set -sys_nice --inh-caps -sys_nice)
fi

# A sound server of its own: its socket in a folder of its own, its settings nowhere else.
export XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home"
mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$HOME"

# A window manager as a desktop has, where one is installed (its settings in the home above); the
# game starts once it manages the screen.
if command -v openbox >/dev/null && command -v xprop >/dev/null; then
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  for i in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.1
  done
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" || {
    cat "$work/openbox.log"
    echo "openbox did not start"
    exit 1
  }
fi
pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --disallow-exit \
  --disable-shm=true --log-target=stderr --log-level=warning \
  -L module-native-protocol-unix \
  -L "module-null-sink sink_name=capture rate=48000 channels=1 format=s16le" \
  2>"$work/pulse.log" &
pulse_pid=$!
end_pulse() {
  [[ -n ${parec_pid:-} ]] && kill "$parec_pid" 2>/dev/null || true
  kill "$pulse_pid" 2>/dev/null || true
  wait "$pulse_pid" 2>/dev/null || true
  [[ -n ${wm_pid:-} ]] && kill "$wm_pid" 2>/dev/null || true
  end_session
}
trap end_pulse EXIT
for i in $(seq 50); do
  pactl info >/dev/null 2>&1 && break
  kill -0 "$pulse_pid" 2>/dev/null || break
  sleep 0.1
done
# A server that cannot run here (a container without what it needs) says nothing of the game.
pactl info >/dev/null 2>&1 || {
  cat "$work/pulse.log"
  echo "pulseaudio did not start"
  exit 77
}

# One game of xvfb_replay.sh at twice the machine's speed, captured, replayed and compared.
play_and_compare() {
  parec -d capture.monitor --raw --format=s16le --rate=48000 --channels=1 >"$work/capture.raw" &
  parec_pid=$!
  rm -f "$work/keys.txt" "$work/live.jsonl"
  (
    export SDL_AUDIODRIVER=pulseaudio
    exec "${user[@]}" "$skyward" --speed 2 --record "$work/keys.txt" --events "$work/live.jsonl" 2>"$work/stderr"
  ) &
  game_pid=$!
  find_window
  sleep 3.5
  xdotool type --delay 120 0
  xdotool key Return
  sleep 0.7
  xdotool type 0
  sleep 0.3
  xdotool type 4
  sleep 0.7
  xdotool key space
  wait_for_line "$work/live.jsonl" game_start 10
  sleep 0.5
  for k in Left Left Left Down Down Down Escape; do
    xdotool key "$k"
    sleep 0.15
  done
  wait_for_line "$work/live.jsonl" outcome 60
  sleep 1.5
  xdotool type n
  local status=0
  wait "$game_pid" || status=$?
  game_pid=
  sleep 0.3 # the last samples through the server
  kill "$parec_pid"
  wait "$parec_pid" 2>/dev/null || true
  parec_pid=
  if ((status != 0)); then
    cat "$work/stderr"
    echo "the window run ended with $status"
    exit 1
  fi
  if grep -q "no sound device" "$work/stderr"; then
    cat "$work/stderr"
    echo "the game found no sound device"
    exit 1
  fi
  "$skyward" --headless --input "$work/keys.txt" --audio "$work/replay.wav"
  # SKYWARD_SOUND_KEEP names a folder to keep each game's WAV, capture and recording in.
  if [[ -n ${SKYWARD_SOUND_KEEP:-} ]]; then
    mkdir -p "$SKYWARD_SOUND_KEEP/game$game"
    cp "$work/replay.wav" "$work/capture.raw" "$work/keys.txt" "$work/stderr" \
      "$SKYWARD_SOUND_KEEP/game$game/"
  fi
  cat "$work/stderr"
  local clean=0
  /usr/bin/python3 "$here/sound_compare.py" "$work/replay.wav" "$work/capture.raw" \
    ${report:+--report} || clean=1
  # A tone that reached the device after its start had been played is heard cut.
  if grep -q "tones began late" "$work/stderr"; then clean=1; fi
  return $clean
}

failed=0
for game in $(seq "$games"); do
  echo "game $game:"
  play_and_compare || failed=$((failed + 1))
done
if ((failed > 0)) && [[ -z $report ]]; then
  echo "$failed of $games games were not clean"
  exit 1
fi
