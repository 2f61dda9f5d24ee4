#!/usr/bin/env bash
# The hour of the key storm with a snapshot every second and without (writing its event log
# instead, as bench/side_by_side.sh measures it), for several builds in turn,
# on one file system: wall seconds (to the microsecond), user and system seconds, each run to a
# fresh folder. Prints each round, then the best of each; checks that every build wrote the same
# 3,600 files, byte for byte, as the first.
# Usage: bench/snapshot_hour.sh WHERE ROUNDS BUILD_DIR... (WHERE: a folder on the file system to
# measure; about 20 MB are written there and removed).
set -euo pipefail
where=$1
rounds=$2
shift 2
dir=$(mktemp -d -p "$where")
trap 'rm -rf "$dir"' EXIT
"$(dirname "$0")/storm.sh" >"$dir/storm.txt"

# One run: "wall user system" seconds.
timed() {
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f "%U %S" -o "$dir/time" "$@" >/dev/null 2>&1 || {
    echo "$* failed" >&2
    exit 1
  }
  end=$(date +%s.%N)
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }') $(cat "$dir/time")"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
  for build in "$@"; do
    bin=$build/skyward
    hour=("$bin" --headless --input "$dir/storm.txt" --run-for 3600000)
    rm -rf "$dir/snaps"
    mkdir "$dir/snaps"
    without=$(timed "${hour[@]}" --events "$dir/hour.jsonl")
    with=$(timed "${hour[@]}" --snapshot-every 1000 --snapshot-dir "$dir/snaps")
    echo "round $round $build: without $without; with $with"
    if [[ $build == "$1" ]]; then
      rm -rf "$dir/first" && mv "$dir/snaps" "$dir/first"
    elif ! diff -rq "$dir/first" "$dir/snaps" >/dev/null; then
      echo "$build: the snapshots differ from those of $1" >&2
      exit 1
    fi
  done
done | tee "$dir/rounds"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for build in "$@"; do
  awk -v b="$build" '$3 == b":" {
    w0 = $5; w1 = $9; c1 = $10 + $11
    if (!n || w0 < bw0) bw0 = w0
    if (!n || w1 < bw1) bw1 = w1
    if (!n || c1 < bc1) bc1 = c1
    n++
  } END { printf "%s: best without %.4f s; with %.4f s (%.1f x), cpu %.2f s\n", b, bw0, bw1, bw1 / bw0, bc1 }' "$dir/rounds"
done
