#!/usr/bin/env bash
# Writes the key storm to standard output: one key every STEP ms (default 250) for ten hours,
# arrows, Esc and Y, and every seventh line the answers to the handicap, warhead and controls
# prompts, so that game follows game to the end.
# Usage: bench/storm.sh [STEP] >storm.txt
set -euo pipefail
awk -v step="${1:-250}" 'BEGIN {
  n = split("Left Up Esc Right Down Esc Y H", keys, " ")
  for (t = 2000; t < 10 * 3600 * 1000; t += step) {
    i++
    if (i % 7 == 0) print t, "Esc \"3\" Enter 4 Space"; else print t, keys[i % n + 1]
  }
}'
