#!/usr/bin/env bash
# The speed figures of two builds measured in turn on one machine, each the smallest of several
# runs: the undefended game in the process and as a process, a ten-hour key storm with and without
# --audio, an hour with a snapshot every second and without, one agent step, the headless peak
# memory, and the user-space instructions of the whole process (valgrind, when installed); the game
# as a process also with its event log on tmpfs, beside a static C program that only returns. Every
# output the two builds write is compared: events and WAV byte for byte, pictures as pixels.
# Usage: bench/side_by_side.sh BEFORE_BUILD_DIR AFTER_BUILD_DIR [RUNS] (default 5). Needs
# /usr/bin/time, perf where it works, the after build's tools/skyward_same_pictures, and about
# 8 GB free in TMPDIR.
set -euo pipefail
before=$1
after=$2
runs=${3:-5}
dir=$(mktemp -d)
shm=""
if [[ -d /dev/shm ]] && printf 'int main(void) { return 0; }\n' >"$dir/hello.c" &&
  cc -O2 -static "$dir/hello.c" -o "$dir/static-hello" 2>/dev/null; then
  shm=$(mktemp -d /dev/shm/skyward-bench.XXXXXX)
fi
trap 'rm -rf "$dir" ${shm:+"$shm"}' EXIT

# The undefended game: "0" at the handicap prompt, 5 at the warhead prompt, Space at the controls,
# then no key; the last city falls at 79.9 s and the run ends 2 s later.
printf '0 "0" Enter\n60000 "5"\n61000 Space\n' >"$dir/undefended.txt"
"$(dirname "$0")/storm.sh" >"$dir/storm.txt"

# The smallest wall seconds, user + system seconds and peak KB of `runs` runs of a command.
best() {
  local wall="" cpu="" kb=""
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %U %S %M" -o "$dir/time" "$@" >/dev/null 2>&1
    read -r w u s k <"$dir/time"
    c=$(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }')
    if [[ -z $wall ]] || awk -v a="$w" -v b="$wall" 'BEGIN { exit !(a < b) }'; then wall=$w; fi
    if [[ -z $cpu ]] || awk -v a="$c" -v b="$cpu" 'BEGIN { exit !(a < b) }'; then cpu=$c; fi
    if [[ -z $kb || $k -lt $kb ]]; then kb=$k; fi
  done
  echo "$wall $cpu $kb"
}

# The smallest mean elapsed time of `runs` perf stat rounds of 20 runs (finer than /usr/bin/time).
elapsed() {
  local min=""
  for _ in $(seq "$runs"); do
    t=$(perf stat -r 20 "$@" 2>&1 >/dev/null | awk '/seconds time elapsed/ { print $1 }')
    if [[ -z $min ]] || awk -v a="$t" -v b="$min" 'BEGIN { exit !(a < b) }'; then min=$t; fi
  done
  echo "$min"
}

for build in "$before" "$after"; do
  name=$([[ $build == "$before" ]] && echo before || echo after)
  bin=$build/skyward
  echo "== $name: $build"
  "$build/bench/skyward_bench" --benchmark_filter='BM_UndefendedGame|BM_EnvStep/frame_skip:1$' \
    --benchmark_repetitions="$runs" 2>/dev/null |
    awk '/^BM_UndefendedGame / { for (i = 1; i <= NF; i++) if ($i ~ /^virtual_per_real=/) print "in process:", $i }
         /^BM_EnvStep\/frame_skip:1 / { for (i = 1; i <= NF; i++) if ($i ~ /^items_per_second=/) print "agent step:", $i }' |
    sort -t= -k2 -g | awk -F: '{ last[$1] = $0 } END { for (k in last) print last[k] " (best of runs)" }'
  game=("$bin" --headless --input "$dir/undefended.txt" --run-for 81900 --events "$dir/$name.jsonl")
  if perf stat -r 1 true >/dev/null 2>&1; then
    e=$(elapsed "${game[@]}")
    echo "as a process: $e s; virtual/real $(awk -v s="$e" 'BEGIN { printf "%.0f", 81.9 / s }')"
  fi
  read -r w c k <<<"$(best "${game[@]}")"
  echo "as a process (/usr/bin/time): wall $w s, cpu $c s, peak $k KB"
  # The same with its event log on tmpfs, where a file's flush to the disk costs nothing, beside a
  # static C program that only returns: what exec and exit alone cost on this machine.
  if [[ -n $shm ]] && perf stat -r 1 true >/dev/null 2>&1; then
    e=$(elapsed "$bin" --headless --input "$dir/undefended.txt" --run-for 81900 --events "$shm/e.jsonl")
    h=$(elapsed "$dir/static-hello")
    echo "as a process, events on tmpfs: $e s; virtual/real $(awk -v s="$e" 'BEGIN { printf "%.0f", 81.9 / s }');" \
      "a static program that only returns: $h s"
  fi
  if command -v valgrind >/dev/null; then
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "${game[@]}" 2>&1 |
      awk '/Collected/ { print "instructions of the whole process:", $4 }'
  fi
  storm=("$bin" --headless --input "$dir/storm.txt" --run-for 36000000)
  read -r w0 c0 _ <<<"$(best "${storm[@]}" --events "$dir/storm-$name.jsonl")"
  read -r w1 c1 _ <<<"$(best "${storm[@]}" --audio "$dir/storm-$name.wav")"
  echo "ten-hour storm: wall $w0 s, cpu $c0 s; with --audio wall $w1 s, cpu $c1 s;" \
    "ratio $(awk -v a="$w1" -v b="$w0" 'BEGIN { printf "%.2f", a / b }') (wall)," \
    "$(awk -v a="$c1" -v b="$c0" 'BEGIN { printf "%.2f", a / b }') (cpu)"
  hour=("$bin" --headless --input "$dir/storm.txt" --run-for 3600000)
  read -r w0 c0 _ <<<"$(best "${hour[@]}" --events "$dir/hour-$name.jsonl")"
  rm -rf "$dir/snaps-$name"
  read -r w1 c1 _ <<<"$(best sh -c "rm -rf '$dir/snaps-$name'; exec \"\$@\"" - "${hour[@]}" \
    --snapshot-every 1000 --snapshot-dir "$dir/snaps-$name")"
  echo "one hour: wall $w0 s, cpu $c0 s; a snapshot every second: wall $w1 s, cpu $c1 s;" \
    "ratio $(awk -v a="$w1" -v b="$w0" 'BEGIN { printf "%.1f", a / b }') (wall)," \
    "$(awk -v a="$c1" -v b="$c0" 'BEGIN { printf "%.1f", a / b }') (cpu);" \
    "$(du -sb --apparent-size "$dir/snaps-$name" | cut -f1) bytes of snapshots"
done

echo "== outputs compared"
cmp "$dir/before.jsonl" "$dir/after.jsonl" && echo "undefended game: events the same"
cmp "$dir/storm-before.jsonl" "$dir/storm-after.jsonl" && echo "storm: events the same"
cmp "$dir/storm-before.wav" "$dir/storm-after.wav" && echo "storm: WAV the same, byte for byte"
cmp "$dir/hour-before.jsonl" "$dir/hour-after.jsonl" && echo "hour: events the same"
"$after/tools/skyward_same_pictures" "$dir/snaps-before" "$dir/snaps-after"
