#!/usr/bin/env bash
# Whole-process figures of the program: the headless runner's speed on an undefended game, its
# peak memory and start-up, and the window's peak memory and time to its first picture under a
# virtual X server.
# Usage: bench/process.sh [BUILD_DIR] (default build). Needs /usr/bin/time and, for the window,
# xvfb-run (Debian packages time, xvfb, xauth); uses perf (linux-perf) where it works.
set -euo pipefail
build=${1:-build}
bin=$build/skyward
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# Handicap 3 and warhead 4 typed, then no key: the enemy destroys every city (the outcome comes at
# 46.2 virtual s), and N at the end screen ends the program at 50 virtual s.
printf '0 "3" Enter\n9000 4\n9500 Space\n50000 N\n' >"$dir/undefended.txt"

elapsed() {  # mean wall seconds of 30 runs, from perf stat where it works
  if perf stat -r 1 true >/dev/null 2>&1; then
    perf stat -r 30 "$@" 2>&1 >/dev/null | awk '/seconds time elapsed/ { print $1 }'
  else
    local t0 t1
    t0=$(date +%s%N)
    for _ in $(seq 30); do "$@" >/dev/null 2>&1 || true; done
    t1=$(date +%s%N)
    awk -v ns=$((t1 - t0)) 'BEGIN { printf "%.6f\n", ns / 30 / 1e9 }'
  fi
}
peak() {  # the smallest peak memory of five runs, KB
  local best=""
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f "%M" -o "$dir/kb" "$@" >/dev/null 2>&1 || true
    kb=$(tail -1 "$dir/kb")
    if [[ -z $best || $kb -lt $best ]]; then best=$kb; fi
  done
  echo "$best"
}

echo "== headless"
game=$(elapsed "$bin" --headless --input "$dir/undefended.txt" --events "$dir/events.jsonl")
start=$(elapsed "$bin" --headless --run-for 1 --events "$dir/events.jsonl")
first=$(elapsed "$bin" --headless --run-for 1000 --screenshot "$dir/first.png")
echo "undefended game, 50 virtual s: $game s; virtual/real $(awk -v s="$game" 'BEGIN { printf "%.0f", 50 / s }')"
echo "start and end, nothing run: $start s; first second of the splash and its PNG: $first s"
echo "peak memory, undefended game: $(peak "$bin" --headless --input "$dir/undefended.txt" --events "$dir/events.jsonl") KB"
echo "libraries loaded: $(ldd "$bin" | wc -l)"

if [[ -e $build/bench/libfirst_picture.so ]] && command -v xvfb-run >/dev/null; then
  echo "== window (Xvfb, --mute)"
  cat >"$dir/first.sh" <<INNER
#!/usr/bin/env bash
for i in 1 2 3 4 5; do
  SKYWARD_T0_NS=\$(date +%s%N) LD_PRELOAD=$build/bench/libfirst_picture.so "\$@" 2>&1
done | sort -t' ' -k4 -n | head -1
INNER
  chmod +x "$dir/first.sh"
  for renderer in default software; do
    env=()
    [[ $renderer == software ]] && env=(SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0)
    xvfb() { env "${env[@]}" xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; }
    echo "$renderer renderer: $(xvfb "$dir/first.sh" "$bin" --run-for 500 --mute) (best of 5);" \
      "peak memory $(xvfb /usr/bin/time -f %M "$bin" --run-for 3000 --mute 2>&1 | tail -1) KB"
  done
fi
