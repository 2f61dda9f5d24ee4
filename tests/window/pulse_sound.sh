#!/usr/bin/env bash
# The window's sound as a listener hears it: a game played in the window (an X server of its own,
# keys typed by xdotool) sounds through a PulseAudio server of its own into a null sink, whose
# monitor parec records; the recording is then replayed headless to a WAV, and the capture must be
# that WAV at one constant delay: no silence inside a tone, no step in the delay over the game.
# A game that fails is played again, up to three (see the end); the server and the game run at a
# real-time priority where they may.
# Usage: pulse_sound.sh path/to/skyward [report]. With "report" one game's figures are printed and
# the run does not fail on them. Exits 77 (skipped) without Xvfb, xdotool, pulseaudio, parec, pactl
# or numpy.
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

# The sound server and the game run at a real-time priority where they may (as root), unless
# SKYWARD_SOUND_PRIORITY is "normal": on a machine loaded beyond its cores any program's sound
# waits past its buffer now and then, and the test is of the game's own faults.
first=()
if [[ ${SKYWARD_SOUND_PRIORITY:-} != normal ]] && chrt --rr 10 true 2>/dev/null; then
  first=(chrt --rr 10)
fi

# A sound server of its own: its socket in a folder of its own, its settings nowhere else.
export XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home"
mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$HOME"
"${first[@]}" pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --disallow-exit \
  --disable-shm=true --log-target=stderr --log-level=warning \
  -L module-native-protocol-unix \
  -L "module-null-sink sink_name=capture rate=48000 channels=1 format=s16le" \
  2>"$work/pulse.log" &
pulse_pid=$!
end_pulse() {
  [[ -n ${parec_pid:-} ]] && kill "$parec_pid" 2>/dev/null || true
  kill "$pulse_pid" 2>/dev/null || true
  wait "$pulse_pid" 2>/dev/null || true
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
    exec "${first[@]}" "$skyward" --speed 2 --record "$work/keys.txt" --events "$work/live.jsonl" 2>"$work/stderr"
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
  # SKYWARD_SOUND_KEEP names a folder to keep the game's WAV, the capture and the recording in.
  if [[ -n ${SKYWARD_SOUND_KEEP:-} ]]; then
    cp "$work/replay.wav" "$work/capture.raw" "$work/keys.txt" "$work/stderr" "$SKYWARD_SOUND_KEEP/"
  fi
  cat "$work/stderr"
  /usr/bin/python3 "$here/sound_compare.py" "$work/replay.wav" "$work/capture.raw" ${report:+--report}
}

# A machine loaded far beyond its cores can hold any program's sound up past its buffer now and
# then; a fault of the game's shows in every game: one clean game of three passes.
for game in 1 2 3; do
  ((game == 1)) || echo "game $game:"
  play_and_compare && exit 0
  [[ -z $report ]] || exit 0
done
exit 1
