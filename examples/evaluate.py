"""Scores players on unseen games of a registered id: random keys, the greedy example and, given
one, a policy that examples/train_ppo.py saved.

    PYTHONPATH=build/python /usr/bin/python3 examples/evaluate.py \\
        --id Skyward-Expert-state-v1 [--games 500] [--policy ppo-run/policy.pt]

The games are the first of skyward.TEST_GAME_SEEDS (no training reset reaches them), each with
the id's settings (sticky actions included). Prints one line a player: its mean score, its wins,
and the games played. A policy is played with its likeliest actions, with the frame_skip and
pooling it was trained with (--frame-skip, --pool; see the policy's result.json).
"""

import argparse
import json
import os
import sys

# OpenBLAS, which PyTorch's products use here, would start a thread a core for a policy's small
# batches, and lose far more to them than it gains.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy as np  # noqa: E402

import skyward  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import greedy_agent  # noqa: E402


def play(player, kwargs, games):
    """Mean score and win rate of random keys or the greedy example, one game at a time."""
    env = skyward.Env(**{**kwargs, "obs_type": "state"})
    rng = np.random.default_rng(0)
    scores, wins = [], []
    for game in range(games):
        env.reset(seed=game, options={"game_seed": skyward.TEST_GAME_SEEDS[game]})
        done = False
        while not done:
            action = int(rng.integers(6)) if player == "random" else greedy_agent.act(env.state())
            _, _, terminated, truncated, info = env.step(action)
            done = terminated or truncated
        scores.append(info["stats"]["score"])
        wins.append(info["stats"]["victory"])
    return float(np.mean(scores)), float(np.mean(wins))


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--id", default="Skyward-Expert-state-v1", choices=sorted(skyward.REGISTERED_IDS))
    p.add_argument("--games", type=int, default=500)
    p.add_argument("--policy", help="a policy.pt of examples/train_ppo.py")
    p.add_argument("--frame-skip", type=int, default=None, help="the policy's (the id's: 1)")
    p.add_argument("--pool", type=int, default=4, choices=(2, 4), help="the policy's pooling")
    p.add_argument("--last-action", action="store_true", help="the policy's --last-action")
    p.add_argument("--sticky", type=float, default=None, help="sticky_actions (the id's: 0.25)")
    p.add_argument("--threads", type=int, default=2, help="the games' threads (a policy's)")
    p.add_argument("--json", help="also write the figures to this file")
    args = p.parse_args()

    entry = skyward.REGISTERED_IDS[args.id]
    kwargs = dict(entry["kwargs"])
    if args.sticky is not None:
        kwargs["sticky_actions"] = args.sticky
    out = {"sticky_actions": kwargs.get("sticky_actions", 0.0), "id": args.id, "games": args.games, "first_game_seed": skyward.TEST_GAME_SEEDS[0]}
    for player in ("random", "greedy"):
        score, win = play(player, kwargs, args.games)
        out[player] = {"score": score, "win_rate": win}
        print(f"{player:>7}: score {score:6.1f}, won {win:6.1%} of {args.games} unseen games",
              flush=True)
    if args.policy:
        import torch

        import train_ppo

        torch.set_num_threads(1)

        train_ppo.POOL = args.pool
        train_ppo.LAST_ACTION = args.last_action
        if args.frame_skip is not None:
            kwargs["frame_skip"] = args.frame_skip
        pixels = kwargs.get("obs_type", "screen") != "state"
        if kwargs.get("obs_type") == "rgb":
            kwargs["obs_type"] = "screen"
        policy = train_ppo.Policy(len(skyward.ACTIONS), pixels)
        policy.load_state_dict(torch.load(args.policy))
        score, win = train_ppo.evaluate(policy, kwargs, pixels, args.games, args.threads,
                                        entry["max_episode_steps"])
        out["policy"] = {"path": args.policy, "score": score, "win_rate": win,
                         "frame_skip": kwargs.get("frame_skip", 1)}
        print(f" policy: score {score:6.1f}, won {win:6.1%} of {args.games} unseen games")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(out, f, indent=1)


if __name__ == "__main__":
    main()
