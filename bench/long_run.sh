#!/usr/bin/env bash
# Long headless runs under a storm of keys: real time and peak memory of a one-minute and a
# ten-hour run, with and without --audio, and a thirteen-hour run whose WAV outgrows the 4 GB of
# the WAV format (its header must say RF64 and count every sample).
# Usage: bench/long_run.sh [PROGRAM] (default build/skyward). Needs /usr/bin/time, awk, od and
# about 5 GB free in TMPDIR. STORM_MS sets the time between keys (default 250).
set -euo pipefail
bin=${1:-build/skyward}
storm_ms=${STORM_MS:-250}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# The key storm, one key every storm_ms for ten hours (bench/storm.sh).
"$(dirname "$0")/storm.sh" "$storm_ms" >"$dir/storm.txt"
echo "storm: $(wc -l <"$dir/storm.txt") lines, $(wc -c <"$dir/storm.txt") bytes, a key every ${storm_ms} ms"

# The smallest real time and peak memory of three runs.
measure() {
  local best_s="" best_kb=""
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$dir/time" "$@" >/dev/null
    read -r s kb <"$dir/time"
    rm -f "$dir/out.wav"
    if [[ -z $best_s ]] || awk -v a="$s" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then best_s=$s; fi
    if [[ -z $best_kb || $kb -lt $best_kb ]]; then best_kb=$kb; fi
  done
  printf '%8s s %8s KB' "$best_s" "$best_kb"
}

printf '%-22s %-24s %-24s\n' "run" "without --audio" "with --audio"
for run in 60000:"one minute" 36000000:"ten hours"; do
  ms=${run%%:*}
  args=(--headless --input "$dir/storm.txt" --run-for "$ms")
  printf '%-22s %-24s %-24s\n' "${run#*:}" "$(measure "$bin" "${args[@]}")" \
    "$(measure "$bin" "${args[@]}" --audio "$dir/out.wav")"
done

# Thirteen hours at 48 kHz: 2,246,400,000 samples, 4.49 GB of sound.
"$bin" --headless --input "$dir/storm.txt" --run-for 46800000 --audio "$dir/long.wav"
magic=$(head -c 4 "$dir/long.wav")
data=$(od -An -t u8 -j 28 -N 8 "$dir/long.wav" | tr -d ' ')  # the ds64 chunk's data size
echo "thirteen hours with --audio: $(stat -c %s "$dir/long.wav") bytes, header $magic," \
  "data $data bytes (expected $((46800 * 48000 * 2)))"
rm -f "$dir/long.wav"
[[ $magic == RF64 && $data == $((46800 * 48000 * 2)) ]]
