"""Steps per second of VectorEnv(240) with the state vector on 1 to 15 threads, for one or more
builds side by side: each figure is measured in a process of its own, the builds and thread
counts taken in turn round after round, so that a change in the machine's load falls on all of
them alike. Prints, for each build and thread count, the median steps/s and the range over the
rounds, and the CPU time all threads spent per step (what a thread that spins costs the others).
With --pause-us the caller sleeps after each step, as a learner does while it computes: the CPU
a step then shows what the pool's threads burn while they wait.

    /usr/bin/python3 bench/batch_threads.py [--rounds R] [--steps S] [--threads 1-15] \\
        [--pause-us P] NAME=BUILD_DIR [NAME=BUILD_DIR ...]

BUILD_DIR is a build folder holding python/skyward (e.g. build). The machine's load average is
printed before and after each round.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

# One measurement, in a fresh interpreter with one build's module.
CHILD = r"""
import json, os, resource, sys, time
import numpy as np
import skyward
n, threads, steps = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
pause = float(sys.argv[4]) / 1e6
vec = skyward.VectorEnv(n, threads=threads, obs_type="state")
vec.reset(seed=0)
rng = np.random.default_rng(0)
batches = [rng.integers(0, 6, n) for _ in range(64)]
for a in batches * 4:  # warm: spares made ready, caches filled
    vec.step(a)
def cpu():
    u = resource.getrusage(resource.RUSAGE_SELF)
    return u.ru_utime + u.ru_stime
c0, t0 = cpu(), time.perf_counter()
done = 0
while done < steps:
    for a in batches:
        vec.step(a)
        if pause:
            time.sleep(pause)
    done += len(batches)
wall, used = time.perf_counter() - t0, cpu() - c0
vec.close()
print(json.dumps({"rate": done * n / wall, "cpu_us_per_step": used / done * 1e6}))
"""


def thread_list(text):
    """"1-15", "8,15" or "1-4,8"."""
    out = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        out += range(int(first), int(last or first) + 1)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--steps", type=int, default=3000, help="batch steps timed per figure")
    parser.add_argument("--threads", type=thread_list, default=thread_list("1-15"))
    parser.add_argument("--games", type=int, default=240)
    parser.add_argument("--pause-us", type=float, default=0,
                        help="the caller sleeps this long after each step, as a learner computes")
    parser.add_argument("--json", help="also write every figure to this file")
    parser.add_argument("builds", nargs="+", help="NAME=BUILD_DIR")
    args = parser.parse_args()
    builds = [b.split("=", 1) for b in args.builds]
    results = {(name, t): [] for name, _ in builds for t in args.threads}
    for r in range(args.rounds):
        print(f"round {r + 1}: load {os.getloadavg()[0]:.1f}", file=sys.stderr, flush=True)
        for t in args.threads:
            for name, folder in builds:
                env = dict(os.environ, PYTHONPATH=os.path.join(folder, "python"))
                out = subprocess.run(
                    [sys.executable, "-c", CHILD, str(args.games), str(t), str(args.steps),
                     str(args.pause_us)],
                    env=env, check=True, capture_output=True, text=True).stdout
                results[(name, t)].append(json.loads(out.strip().splitlines()[-1]))
    print(f"after: load {os.getloadavg()[0]:.1f}", file=sys.stderr)
    names = [name for name, _ in builds]
    print("| Threads | " + " | ".join(f"{n}: M steps/s, median (range)" for n in names) + " | "
          + " | ".join(f"{n}: CPU µs a step" for n in names) + " |")
    print("|---" * (1 + 2 * len(names)) + "|")
    for t in args.threads:
        cells = []
        for name in names:
            rates = [x["rate"] / 1e6 for x in results[(name, t)]]
            cells.append(f"{statistics.median(rates):.2f} ({min(rates):.2f}–{max(rates):.2f})")
        for name in names:
            cpus = [x["cpu_us_per_step"] for x in results[(name, t)]]
            cells.append(f"{statistics.median(cpus):.0f}")
        print(f"| {t} | " + " | ".join(cells) + " |")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({f"{n}/{t}": v for (n, t), v in results.items()}, f, indent=1)


if __name__ == "__main__":
    main()
