"""Plays Skyward with random keys and prints how each game ended.

    PYTHONPATH=build/python python3 examples/random_agent.py [games] [handicap]

The games are the first of skyward.TEST_GAME_SEEDS, the games kept for evaluation.
"""

import sys

import skyward


def main():
    games = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    handicap = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    env = skyward.Env(handicap=handicap)
    env.action_space.seed(0)
    for game in range(games):
        obs, info = env.reset(seed=game, options={"game_seed": skyward.TEST_GAME_SEEDS[game]})
        total, terminated, truncated = 0.0, False, False
        while not (terminated or truncated):
            obs, reward, terminated, truncated, info = env.step(env.action_space.sample())
            total += reward
        result = next((e["result"] for e in info["events"] if e["event"] == "outcome"), "cut short")
        print(f"game {game}: {result} after {info['frame']} frames, score {total:g}, "
              f"{info['cities']} cities standing")


if __name__ == "__main__":
    main()
