"""Trains a PPO agent on Skyward, from the state vector or from the screen's pixels, on the CPU,
and reports its wins on games it never trained on.

    PYTHONPATH=build/python nice /usr/bin/python3 examples/train_ppo.py \\
        [--id Skyward-Expert-state-v1] [--minutes 30] [--out ppo-run]

The id names the game's settings (skyward.REGISTERED_IDS); an id of the screen or rgb
observation trains from pixels: the screen's colour numbers, each 4 x 4 block of pixels pooled to
its brightest (a 50 x 80 picture, the thin trails kept; --pool 2 for 100 x 160), the last two
pictures stacked, into a small convolutional network. The state vector goes, its missiles in
order of urgency, into a network of two layers.

The split is honest: training resets draw their games from skyward.TRAIN_GAME_SEEDS, and every
figure reported as "unseen" comes from games of skyward.TEST_GAME_SEEDS, which no training reset
reaches. Written to the output folder: curve.csv (the training games' wins, and now and then the
wins on unseen games), curve.png, policy.pt and result.json.
"""

import argparse
import csv
import json
import os
import sys
import time


def _torch_threads(argv):
    for k, a in enumerate(argv):
        if a == "--torch-threads" and k + 1 < len(argv):
            return argv[k + 1]
        if a.startswith("--torch-threads="):
            return a.split("=", 1)[1]
    return "1"


# OpenBLAS, which PyTorch's matrix products use here, starts a thread a core unless told: on a
# shared machine they would fight the games' threads and one another.
os.environ.setdefault("OPENBLAS_NUM_THREADS", _torch_threads(sys.argv))
os.environ.setdefault("OMP_NUM_THREADS", _torch_threads(sys.argv))

import numpy as np  # noqa: E402
import torch  # noqa: E402
from torch import nn  # noqa: E402

import skyward  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import greedy_agent  # noqa: E402  (the baseline beside this file)

GAMMA, LAMBDA = 0.995, 0.95
CLIP, ENTROPY, VALUE = 0.2, 0.01, 0.5
LEARNING_RATE = 3e-4
REWARD_SCALE = 0.05   # rewards are tens of points
CITY_PENALTY = 10.0
SHAPING = 0.05        # weight of the pull towards the next missile (see potential)
POOL = 4              # pixels: each POOL x POOL block becomes one (see --pool)
STACK = 2             # pixels: pictures stacked
LAST_ACTION = False   # state vector: the policy's own last action beside it (see --last-action)


def urgent_first(obs):
    """The state vector with its 16 missile slots reordered: those in flight first, the lowest
    (nearest the cities) first among them. Which slot a missile has says nothing; its height
    says what to shoot next, and a fixed order spares the network learning that 16 times."""
    slots = obs[:, 12:124].reshape(-1, 16, 7)
    order = np.argsort(-(slots[:, :, 0] * 10 + slots[:, :, 3]), axis=1, kind="stable")
    out = obs.copy()
    out[:, 12:124] = np.take_along_axis(slots, order[:, :, None], axis=1).reshape(-1, 112)
    return out


def potential_of_vectors(obs):
    """Minus the distance, in tens of pixels, from the burst's centre to the first missile of
    urgent_first's order (0 when none flies). Rewarding its rise, gamma * potential(next) -
    potential(now), draws the sights to the next missile without changing which policy is
    best (reward shaping by a potential)."""
    flying = obs[:, 12] > 0
    distance = np.abs(obs[:, 17]) * 32 + np.abs(obs[:, 18]) * 20
    return np.where(flying, -distance, 0.0).astype(np.float32)


def potential_of_records(records):
    """potential_of_vectors from the games' own records (VectorEnv.state()), for a policy that sees
    pixels: the reward is shaped by what the game knows, the policy sees only the screen."""
    out = np.zeros(len(records), np.float32)
    for i, s in enumerate(records):
        m = s["missiles"]
        flying = np.flatnonzero(m["state"] == 1)
        if flying.size:
            k = flying[np.argmax(m["y"][flying])]
            out[i] = -(abs(m["x"][k] - s["aim"][0] - 10) + abs(m["y"][k] - s["aim"][1] - 10)) / 10
    return out


def pooled(screens):
    """The screens' colour numbers 0..3, each POOL x POOL block to its largest (uint8)."""
    out = None
    for dy in range(POOL):
        for dx in range(POOL):
            part = screens[:, dy::POOL, dx::POOL]
            out = part.copy() if out is None else np.maximum(out, part, out=out)
    return out


class Policy(nn.Module):
    def __init__(self, actions, pixels):
        super().__init__()
        if pixels:
            h, w = 200 // POOL, 320 // POOL
            if POOL >= 4:  # 50 x 80: one stride of 4 is enough
                self.body = nn.Sequential(
                    nn.Conv2d(STACK, 16, 8, stride=4), nn.ReLU(),
                    nn.Conv2d(16, 32, 3, stride=1), nn.ReLU(), nn.Flatten())
            else:
                self.body = nn.Sequential(
                    nn.Conv2d(STACK, 16, 8, stride=4), nn.ReLU(),
                    nn.Conv2d(16, 32, 4, stride=2), nn.ReLU(),
                    nn.Conv2d(32, 32, 3, stride=1), nn.ReLU(), nn.Flatten())
            with torch.no_grad():
                n = self.body(torch.zeros(1, STACK, h, w)).shape[1]
            self.body.append(nn.Linear(n, 256))
            self.body.append(nn.ReLU())
        else:
            inputs = skyward.STATE_SIZE + (len(skyward.ACTIONS) if LAST_ACTION else 0)
            self.body = nn.Sequential(nn.Linear(inputs, 256), nn.Tanh(),
                                      nn.Linear(256, 256), nn.Tanh())
        self.pi = nn.Linear(256, actions)
        self.v = nn.Linear(256, 1)
        nn.init.orthogonal_(self.pi.weight, 0.01)
        nn.init.zeros_(self.pi.bias)
        self.pixels = pixels

    def forward(self, x):
        if self.pixels:
            x = x.float() / 3.0
        h = self.body(x)
        return self.pi(h), self.v(h).squeeze(-1)


class Observer:
    """The policy's input from the games' observations: the state vector reordered, or the stack
    of the last pooled screens (a game's stack starts afresh with its episode). With LAST_ACTION
    the state vector has the policy's last action beside it, one-hot (none at an episode's
    start): with sticky actions a frame may type that key again, and the state vector does not
    say which key the last frame typed."""

    def __init__(self, pixels, games):
        self.pixels = pixels
        self.stack = (np.zeros((games, STACK, 200 // POOL, 320 // POOL), np.uint8) if pixels
                      else None)
        self.last = np.zeros((games, len(skyward.ACTIONS)), np.float32)

    def __call__(self, obs, starting=None, actions=None):
        if not self.pixels:
            x = urgent_first(obs)
            if not LAST_ACTION:
                return torch.from_numpy(x)
            self.last[:] = 0
            if actions is not None:
                self.last[np.arange(len(obs)), actions] = 1
                if starting is not None:
                    self.last[starting] = 0
            return torch.from_numpy(np.concatenate([x, self.last], axis=1))
        frame = pooled(obs)
        self.stack = np.roll(self.stack, -1, axis=1)  # a new array: the last one is kept
        self.stack[:, -1] = frame
        fresh = np.ones(len(obs), bool) if starting is None else starting
        if fresh.any():
            self.stack[fresh] = frame[fresh, None]
        return torch.from_numpy(self.stack)


def settings_of(args):
    entry = skyward.REGISTERED_IDS[args.id]
    kwargs = dict(entry["kwargs"])
    if args.frame_skip is not None:
        kwargs["frame_skip"] = args.frame_skip
    if args.sticky is not None:
        kwargs["sticky_actions"] = args.sticky
    obs_type = kwargs.get("obs_type", "screen")
    if obs_type == "rgb":
        kwargs["obs_type"] = "screen"  # the same picture, its colour numbers
    return kwargs, obs_type != "state", entry["max_episode_steps"]


def baseline(player, kwargs, games):
    """Mean score and win rate of a player over the first unseen games."""
    env = skyward.Env(**{**kwargs, "obs_type": "state"})
    rng = np.random.default_rng(0)
    total = wins = 0.0
    for game in range(games):
        env.reset(seed=game, options={"game_seed": skyward.TEST_GAME_SEEDS[game]})
        done = False
        while not done:
            action = int(rng.integers(6)) if player == "random" else greedy_agent.act(env.state())
            _, reward, terminated, truncated, info = env.step(action)
            total += reward
            done = terminated or truncated
        wins += info["stats"]["victory"]
    return total / games, wins / games


def evaluate(policy, kwargs, pixels, games, threads, limit):
    """Score and win rate of the policy's likeliest actions over the first unseen games."""
    vec = skyward.VectorEnv(games, threads=threads, **kwargs)
    observe = Observer(pixels, games)
    obs, _ = vec.reset(seed=0, options={"game_seed": skyward.TEST_GAME_SEEDS[0]})
    x = observe(obs)
    done = np.zeros(games, bool)
    scores = np.zeros(games)
    wins = np.zeros(games, bool)
    steps = 0
    while not done.all() and steps < limit:
        with torch.no_grad():
            logits, _ = policy(x)
        actions = logits.argmax(-1).numpy()
        obs, reward, terminated, truncated, info = vec.step(actions)
        steps += 1
        x = observe(obs, terminated | truncated, actions)
        ended = (terminated | truncated) & ~done
        if ended.any():
            scores[ended] = info["stats"]["score"][ended]
            wins[ended] = info["stats"]["victory"][ended]
            done |= ended
    vec.close()
    return float(scores.mean()), float(wins.mean())


def plot(rows, tests, lines, title, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, (a, b) = plt.subplots(1, 2, figsize=(11, 4))
    for axis, column, label in ((a, 2, "score per game"), (b, 3, "games won, %")):
        scale = 100 if column == 3 else 1
        axis.plot([r[1] for r in rows], [scale * r[column] for r in rows],
                  label="PPO, training games")
        if tests:
            axis.plot([r[1] for r in tests], [scale * r[column] for r in tests], "o-",
                      label="PPO, unseen games (likeliest actions)")
        axis.axhline(scale * lines["random"][column - 2], color="grey", linestyle="--",
                     label="random keys")
        axis.axhline(scale * lines["greedy"][column - 2], color="green", linestyle="--",
                     label="greedy example")
        axis.set_xlabel("minutes")
        axis.set_ylabel(label)
        if column == 3:
            axis.set_ylim(-5, 105)
        axis.legend(fontsize=8)
    fig.suptitle(title)
    fig.tight_layout()
    fig.savefig(path, dpi=80)


def main():
    global POOL, LAST_ACTION
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--id", default="Skyward-Expert-state-v1", choices=sorted(skyward.REGISTERED_IDS))
    p.add_argument("--minutes", type=float, default=30.0, help="training time (wall clock)")
    p.add_argument("--out", default="ppo-run", help="folder for the curve and the policy")
    p.add_argument("--frame-skip", type=int, default=None, help="frames a step (the id's: 1)")
    p.add_argument("--sticky", type=float, default=None, help="sticky_actions (the id's: 0.25)")
    p.add_argument("--games", type=int, default=None, help="games stepped together")
    p.add_argument("--steps", type=int, default=None, help="steps of each game per update")
    p.add_argument("--threads", type=int, default=2, help="the games' threads")
    p.add_argument("--torch-threads", type=int, default=1, help="PyTorch's threads")
    p.add_argument("--eval-games", type=int, default=256, help="unseen games at the end")
    p.add_argument("--eval-every", type=float, default=None, help="minutes between evaluations")
    p.add_argument("--seed", type=int, default=0)
    p.add_argument("--anneal-lr", action="store_true",
                   help="lower the learning rate linearly to 0 over the minutes of training")
    p.add_argument("--last-action", action="store_true",
                   help="state vector: give the policy its own last action beside it")
    p.add_argument("--pool", type=int, default=4, choices=(2, 4),
                   help="pixels: the side of the blocks pooled to one (2: 100 x 160, 4: 50 x 80)")
    args = p.parse_args()
    POOL = args.pool
    LAST_ACTION = args.last_action

    kwargs, pixels, limit = settings_of(args)
    games = args.games or (128 if pixels else 256)
    steps_per = args.steps or 32
    epochs, minibatch = (3, 512) if pixels else (4, 2048)
    eval_every = args.eval_every or (10.0 if pixels else 5.0)
    os.makedirs(args.out, exist_ok=True)
    torch.manual_seed(args.seed)
    torch.set_num_threads(args.torch_threads)
    lines = {"random": baseline("random", kwargs, 64), "greedy": baseline("greedy", kwargs, 64)}
    print(f"unseen games: random keys score {lines['random'][0]:.1f}, won {lines['random'][1]:.0%};"
          f" greedy score {lines['greedy'][0]:.1f}, won {lines['greedy'][1]:.0%}", flush=True)

    vec = skyward.VectorEnv(games, threads=args.threads, **{
        **kwargs, "city_penalty": CITY_PENALTY, "game_seeds": skyward.TRAIN_GAME_SEEDS})
    policy = Policy(len(skyward.ACTIONS), pixels)
    optimiser = torch.optim.Adam(policy.parameters(), lr=LEARNING_RATE, eps=1e-5)
    observe = Observer(pixels, games)
    obs, _ = vec.reset(seed=args.seed)
    x = observe(obs)
    potential = potential_of_records(vec.state()) if pixels else potential_of_vectors(x.numpy())
    # With next-step autoreset, the step after an episode's end only starts the next one: it is
    # left out of learning.
    starting = torch.zeros(games, dtype=torch.bool)
    buf_obs = torch.zeros((steps_per, *x.shape), dtype=x.dtype)
    buf_act = torch.zeros(steps_per, games, dtype=torch.long)
    buf_logp = torch.zeros(steps_per, games)
    buf_rew = torch.zeros(steps_per, games)
    buf_done = torch.zeros(steps_per, games)
    buf_val = torch.zeros(steps_per, games)
    buf_valid = torch.zeros(steps_per, games, dtype=torch.bool)
    recent_scores, recent_wins = [], []
    rows, tests = [], []
    steps, start = 0, time.time()
    last_log = 0.0
    next_eval = eval_every
    title = (f"PPO from {'pixels' if pixels else 'the state vector'}, {args.id} "
             f"(handicap {kwargs['handicap']}, warhead {kwargs['warhead']}, sticky "
             f"{kwargs['sticky_actions']}), {games} games")
    f = open(os.path.join(args.out, "curve.csv"), "w", newline="")
    log = csv.writer(f)
    log.writerow(["steps", "minutes", "score", "win_rate", "games"])
    while time.time() - start < args.minutes * 60:
        for t in range(steps_per):
            with torch.no_grad():
                logits, value = policy(x)
            dist = torch.distributions.Categorical(logits=logits)
            action = dist.sample()
            buf_obs[t], buf_act[t], buf_val[t] = x, action, value
            buf_logp[t] = dist.log_prob(action)
            buf_valid[t] = ~starting
            obs, reward, terminated, truncated, info = vec.step(action.numpy())
            ended = terminated | truncated
            x = observe(obs, starting.numpy(), action.numpy())
            after = (potential_of_records(vec.state()) if pixels
                     else potential_of_vectors(x.numpy()))
            shaped = GAMMA * np.where(ended, 0.0, after) - potential
            potential = after
            buf_rew[t] = torch.from_numpy(reward * REWARD_SCALE + SHAPING * shaped).float()
            # Truncated episodes (none within the id's limit of steps) would need bootstrapping.
            buf_done[t] = torch.from_numpy(ended).float()
            if ended.any():
                stats = info["stats"]
                for i in np.flatnonzero(ended):
                    recent_scores.append(float(stats["score"][i]))
                    recent_wins.append(bool(stats["victory"][i]))
            starting = torch.from_numpy(ended)
        steps += steps_per * games
        with torch.no_grad():
            _, next_value = policy(x)
        advantages = torch.zeros(steps_per, games)
        gae = torch.zeros(games)
        for t in reversed(range(steps_per)):
            nv = next_value if t == steps_per - 1 else buf_val[t + 1]
            alive = 1.0 - buf_done[t]
            delta = buf_rew[t] + GAMMA * nv * alive - buf_val[t]
            gae = delta + GAMMA * LAMBDA * alive * gae
            # The restart step itself carries nothing into the step before it.
            gae = torch.where(buf_valid[t], gae, torch.zeros_like(gae))
            advantages[t] = gae
        if args.anneal_lr:
            left = max(0.0, 1.0 - (time.time() - start) / (args.minutes * 60))
            for group in optimiser.param_groups:
                group["lr"] = LEARNING_RATE * left
        returns = advantages + buf_val
        valid = buf_valid.reshape(-1)
        b_obs = buf_obs.reshape(-1, *x.shape[1:])[valid]
        b_act = buf_act.reshape(-1)[valid]
        b_logp = buf_logp.reshape(-1)[valid]
        b_adv = advantages.reshape(-1)[valid]
        b_ret = returns.reshape(-1)[valid]
        b_adv = (b_adv - b_adv.mean()) / (b_adv.std() + 1e-8)
        n = b_obs.shape[0]
        for _ in range(epochs):
            order = torch.randperm(n)
            for k in range(0, n, minibatch):
                idx = order[k:k + minibatch]
                logits, value = policy(b_obs[idx])
                dist = torch.distributions.Categorical(logits=logits)
                ratio = (dist.log_prob(b_act[idx]) - b_logp[idx]).exp()
                adv = b_adv[idx]
                pg = -torch.min(ratio * adv, ratio.clamp(1 - CLIP, 1 + CLIP) * adv).mean()
                vloss = (value - b_ret[idx]).pow(2).mean()
                loss = pg + VALUE * vloss - ENTROPY * dist.entropy().mean()
                optimiser.zero_grad()
                loss.backward()
                nn.utils.clip_grad_norm_(policy.parameters(), 0.5)
                optimiser.step()
        elapsed = (time.time() - start) / 60
        if recent_scores and elapsed - last_log > 0.25:
            last_log = elapsed
            score = float(np.mean(recent_scores[-200:]))
            win = float(np.mean(recent_wins[-200:]))
            rows.append((steps, elapsed, score, win))
            log.writerow([steps, f"{elapsed:.2f}", f"{score:.2f}", f"{win:.3f}", "training"])
            f.flush()
            print(f"{steps:>10,} steps  {elapsed:5.1f} min  score {score:6.1f}  "
                  f"won {win:5.1%}  ({len(recent_scores)} games)", flush=True)
        if elapsed >= next_eval:
            next_eval += eval_every
            score, win = evaluate(policy, kwargs, pixels, 64, args.threads, limit)
            tests.append((steps, (time.time() - start) / 60, score, win))
            log.writerow([steps, f"{tests[-1][1]:.2f}", f"{score:.2f}", f"{win:.3f}", "unseen"])
            f.flush()
            torch.save(policy.state_dict(), os.path.join(args.out, "policy.pt"))
            print(f"  unseen games (64): score {score:.1f}, won {win:.1%}", flush=True)
    minutes = (time.time() - start) / 60
    vec.close()
    torch.save(policy.state_dict(), os.path.join(args.out, "policy.pt"))
    score, win = evaluate(policy, kwargs, pixels, args.eval_games, args.threads, limit)
    tests.append((steps, (time.time() - start) / 60, score, win))
    log.writerow([steps, f"{tests[-1][1]:.2f}", f"{score:.2f}", f"{win:.3f}", "unseen"])
    f.close()
    print(f"after {steps:,} steps ({minutes:.1f} minutes): the policy's likeliest actions score "
          f"{score:.1f} and win {win:.1%} of {args.eval_games} unseen games", flush=True)
    with open(os.path.join(args.out, "result.json"), "w") as out:
        json.dump({"id": args.id, "settings": {k: v for k, v in kwargs.items()},
                   "train_game_seeds": [skyward.TRAIN_GAME_SEEDS.start,
                                        skyward.TRAIN_GAME_SEEDS.stop],
                   "unseen_game_seeds": [skyward.TEST_GAME_SEEDS.start,
                                         skyward.TEST_GAME_SEEDS.start + args.eval_games],
                   "pixels": pixels, "steps": steps, "minutes": round(minutes, 2),
                   "torch_threads": args.torch_threads, "game_threads": args.threads,
                   "anneal_lr": args.anneal_lr, "pool": POOL if pixels else None,
                   "last_action": LAST_ACTION,
                   "unseen_games": args.eval_games, "unseen_score": score, "unseen_win_rate": win,
                   "random": lines["random"], "greedy": lines["greedy"]}, out, indent=1)
    plot(rows, tests, lines, title, os.path.join(args.out, "curve.png"))


if __name__ == "__main__":
    main()
