"""Steps per second of the Python module: one Env, and VectorEnv on 1, 4 and all cores, with
frame_skip 1 and 4 and random actions; episodes start again as they end, openings included.

    PYTHONPATH=build/python /usr/bin/python3 bench/agent_bench.py [seconds per figure]
"""

import os
import sys
import time

import numpy as np

import skyward


def env_steps(frame_skip, seconds):
    env = skyward.Env(frame_skip=frame_skip)
    env.reset(seed=0)
    actions = np.random.default_rng(0).integers(0, 6, 1 << 16).tolist()
    steps, start = 0, time.perf_counter()
    while time.perf_counter() - start < seconds:
        for a in actions[:4096]:
            _, _, terminated, truncated, _ = env.step(a)
            if terminated or truncated:
                env.reset()
        steps += 4096
        actions = actions[4096:] + actions[:4096]
    return steps / (time.perf_counter() - start)


def vector_steps(n, threads, frame_skip, seconds):
    vec = skyward.VectorEnv(n, threads=threads, frame_skip=frame_skip)
    vec.reset(seed=0)
    rng = np.random.default_rng(0)
    batches = [rng.integers(0, 6, n) for _ in range(64)]
    steps, start = 0, time.perf_counter()
    while time.perf_counter() - start < seconds:
        for a in batches:
            vec.step(a)
        steps += len(batches) * n
    return steps / (time.perf_counter() - start)


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 2.0
    cores = os.cpu_count() or 1
    print(f"load average before: {os.getloadavg()[0]:.1f} on {cores} cores")
    for skip in (1, 4):
        print(f"Env, frame_skip {skip}: {env_steps(skip, seconds):,.0f} steps/s")
    for skip in (1, 4):
        for threads in sorted({1, 4, cores}):
            for per_thread in (4, 16):
                n = per_thread * threads
                rate = vector_steps(n, threads, skip, seconds)
                print(f"VectorEnv n={n}, threads={threads}, frame_skip {skip}: "
                      f"{rate:,.0f} steps/s ({rate / threads:,.0f} per thread)")
    print(f"load average after: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
