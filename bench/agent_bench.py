"""Steps per second of the Python module: one Env and VectorEnv, by observation type, random
actions, frame_skip 1, episodes started again as they end (openings included). Each figure is
the best of a few runs (the machine may be shared).

    PYTHONPATH=build/python /usr/bin/python3 bench/agent_bench.py [seconds per run] [threads]
"""

import os
import sys
import time

import numpy as np

import skyward


def best_of(runs, measure):
    return max(measure() for _ in range(runs))


def env_steps(seconds, **settings):
    env = skyward.Env(**settings)
    env.reset(seed=0)
    actions = np.random.default_rng(0).integers(0, 6, 4096).tolist()

    def measure():
        steps, start = 0, time.perf_counter()
        while time.perf_counter() - start < seconds:
            for a in actions:
                _, _, terminated, truncated, _ = env.step(a)
                if terminated or truncated:
                    env.reset()
            steps += len(actions)
        return steps / (time.perf_counter() - start)

    return best_of(3, measure)


def vector_steps(seconds, n, threads, **settings):
    vec = skyward.VectorEnv(n, threads=threads, **settings)
    vec.reset(seed=0)
    rng = np.random.default_rng(0)
    batches = [rng.integers(0, 6, n) for _ in range(32)]

    def measure():
        steps, start = 0, time.perf_counter()
        while time.perf_counter() - start < seconds:
            for a in batches:
                vec.step(a)
            steps += len(batches) * n
        return steps / (time.perf_counter() - start)

    rate = best_of(3, measure)
    vec.close()
    return rate


def async_steps(seconds, n, threads, batch, **settings):
    """send/recv: the batch_size games finished first are stepped again at once."""
    vec = skyward.VectorEnv(n, threads=threads, batch_size=batch, **settings)
    vec.reset(seed=0)
    rng = np.random.default_rng(0)
    actions = [rng.integers(0, 6, batch) for _ in range(32)]

    def measure():
        vec.send(np.zeros(n, int))
        steps, start = 0, time.perf_counter()
        while time.perf_counter() - start < seconds:
            for a in actions:
                *_, info = vec.recv()
                ids = info["env_id"]
                vec.send(a[: len(ids)], ids)
                steps += len(ids)
        while True:  # take back the games still out
            try:
                vec.recv()
            except RuntimeError:
                break
        return steps / (time.perf_counter() - start)

    rate = best_of(3, measure)
    vec.close()
    return rate


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 1.0
    cores = int(sys.argv[2]) if len(sys.argv) > 2 else (os.cpu_count() or 1)
    print(f"load average before: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    for label, settings in [("state", dict(obs_type="state")),
                            ("screen, view", dict(obs_type="screen", copy=False)),
                            ("screen, copy", dict(obs_type="screen"))]:
        print(f"Env, {label}: {env_steps(seconds, **settings):,.0f} steps/s")
    for label, settings in [("state", dict(obs_type="state")),
                            ("screen, view", dict(obs_type="screen", copy=False)),
                            ("screen, copy", dict(obs_type="screen"))]:
        for threads in sorted({1, cores}):
            n = 16 * threads
            rate = vector_steps(seconds, n, threads, **settings)
            print(f"VectorEnv {label}, n={n}, threads={threads}: {rate:,.0f} steps/s "
                  f"({rate / threads:,.0f} per thread)")
    n = 16 * cores
    rate = async_steps(seconds, n, cores, n // 2, obs_type="state")
    print(f"VectorEnv state, send/recv, n={n}, batch_size={n // 2}, threads={cores}: "
          f"{rate:,.0f} steps/s ({rate / cores:,.0f} per thread)")
    print(f"load average after: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
