#!/usr/bin/env bash
# The window's sound through a sound server while the machine is busy: tests/window/pulse_sound.sh
# in report mode (every game's gaps, delay and late tones printed) with one busy loop on each of
# the CPUs it may use, all of them ended by timeout whatever happens.
# Usage: bench/window_sound_load.sh [path/to/skyward] [games] [busy loops]
#   games: 3 unless given; busy loops: one a CPU this script may run on unless given (0: idle).
#   Run it under `taskset -c 0,1` to measure a small machine: the loops and the game share those.
#   SKYWARD_SOUND_KEEP=DIR keeps each game's WAV, capture and recording (see pulse_sound.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
skyward=${1:-$here/../build/skyward}
games=${2:-3}
busy=${3:-$(nproc)}
# Long enough for the games, short enough that a loop left behind ends by itself.
seconds=$((60 + 45 * games))

pids=()
stop_loops() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap stop_loops EXIT
for _ in $(seq "$busy"); do
  timeout "$seconds" sh -c 'while :; do :; done' &
  pids+=($!)
done

echo "busy loops: $busy on $(nproc) CPUs; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
SKYWARD_SOUND_GAMES=$games timeout $((seconds + 30)) \
  "$here/../tests/window/pulse_sound.sh" "$skyward" report
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
