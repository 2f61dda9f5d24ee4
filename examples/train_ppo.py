"""Trains a PPO agent (Debian's python3-torch, on the CPU) from the state vector of many games on
skyward.VectorEnv, and draws its learning curve with the random and greedy players as lines.

    PYTHONPATH=build/python /usr/bin/python3 examples/train_ppo.py [minutes] [output folder]
        [frame_skip]

Defaults: 30 minutes, frame_skip 2, output in ppo-run/: curve.csv (steps, minutes, return, win rate),
curve.png, and policy.pt. The return plotted is the game's score (kills and the victory bonus);
the agent learns from the score less 10 points for each city lost (city_penalty=10).
"""

import csv
import os
import sys
import time

import numpy as np
import torch
from torch import nn

import skyward

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import greedy_agent  # noqa: E402  (the baseline beside this file)

HANDICAP = 3
FRAME_SKIP = 2
GAMES = 256           # games stepped together
STEPS = 32            # steps of each game per update
EPOCHS = 4
MINIBATCH = 2048
GAMMA, LAMBDA = 0.995, 0.95
CLIP, ENTROPY, VALUE = 0.2, 0.01, 0.5
LEARNING_RATE = 3e-4
REWARD_SCALE = 0.05   # rewards are tens of points
CITY_PENALTY = 10.0
SHAPING = 0.05        # weight of the pull towards the next missile (see potential)


def urgent_first(obs):
    """The state vector with its 16 missile slots reordered: those in flight first, the lowest
    (nearest the cities) first among them. Which slot a missile has says nothing; its height
    says what to shoot next, and a fixed order spares the network learning that 16 times."""
    slots = obs[:, 12:124].reshape(-1, 16, 7)
    order = np.argsort(-(slots[:, :, 0] * 10 + slots[:, :, 3]), axis=1, kind="stable")
    out = obs.copy()
    out[:, 12:124] = np.take_along_axis(slots, order[:, :, None], axis=1).reshape(-1, 112)
    return out


def potential(obs):
    """Minus the distance, in tens of pixels, from the burst's centre to the first missile of
    urgent_first's order (0 when none flies). Rewarding its rise, gamma * potential(next) -
    potential(now), draws the sights to the next missile without changing which policy is
    best (reward shaping by a potential)."""
    flying = obs[:, 12] > 0
    distance = np.abs(obs[:, 17]) * 32 + np.abs(obs[:, 18]) * 20
    return np.where(flying, -distance, 0.0).astype(np.float32)


class Policy(nn.Module):
    def __init__(self, inputs, actions):
        super().__init__()
        self.body = nn.Sequential(nn.Linear(inputs, 256), nn.Tanh(), nn.Linear(256, 256), nn.Tanh())
        self.pi = nn.Linear(256, actions)
        self.v = nn.Linear(256, 1)
        nn.init.orthogonal_(self.pi.weight, 0.01)
        nn.init.zeros_(self.pi.bias)

    def forward(self, x):
        h = self.body(x)
        return self.pi(h), self.v(h).squeeze(-1)


def baseline(player, games=40):
    """Mean score and win rate of a player over games at the handicap, one frame a step."""
    env = skyward.Env(handicap=HANDICAP)
    rng = np.random.default_rng(0)
    total = wins = 0.0
    for game in range(games):
        env.reset(seed=10_000 + game)
        done = False
        while not done:
            action = int(rng.integers(6)) if player == "random" else greedy_agent.act(env.state())
            _, reward, terminated, truncated, info = env.step(action)
            total += reward
            done = terminated or truncated
        wins += info["stats"]["victory"]
    return total / games, wins / games


def evaluate(policy, games=64):
    """Score and win rate of the policy's most likely actions over fresh games."""
    vec = skyward.VectorEnv(games, threads=4, obs_type="state", handicap=HANDICAP,
                            frame_skip=FRAME_SKIP)
    obs, _ = vec.reset(seed=20_000)
    done = np.zeros(games, bool)
    scores = np.zeros(games)
    wins = np.zeros(games, bool)
    while not done.all():
        with torch.no_grad():
            logits, _ = policy(torch.from_numpy(urgent_first(obs)))
        obs, reward, terminated, truncated, info = vec.step(logits.argmax(-1).numpy())
        ended = (terminated | truncated) & ~done
        if ended.any():
            scores[ended] = info["stats"]["score"][ended]
            wins[ended] = info["stats"]["victory"][ended]
            done |= ended
    vec.close()
    return scores.mean(), wins.mean()


def plot(rows, random_line, greedy_line, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    steps = [r[0] / 1e6 for r in rows]
    unit = f"million steps ({FRAME_SKIP} frame{'s' if FRAME_SKIP > 1 else ''} each)"
    fig, (a, b) = plt.subplots(1, 2, figsize=(11, 4))
    a.plot(steps, [r[2] for r in rows], label="PPO (training games)")
    a.axhline(random_line[0], color="grey", linestyle="--", label="random keys")
    a.axhline(greedy_line[0], color="green", linestyle="--", label="greedy example")
    a.set_xlabel(unit)
    a.set_ylabel("score per game")
    a.legend()
    b.plot(steps, [100 * r[3] for r in rows], label="PPO (training games)")
    b.axhline(100 * random_line[1], color="grey", linestyle="--", label="random keys")
    b.axhline(100 * greedy_line[1], color="green", linestyle="--", label="greedy example")
    b.set_xlabel(unit)
    b.set_ylabel("games won, %")
    b.set_ylim(-5, 105)
    b.legend()
    fig.suptitle(f"PPO from the state vector, handicap {HANDICAP}, {GAMES} games on VectorEnv")
    fig.tight_layout()
    fig.savefig(path, dpi=80)


def main():
    minutes = float(sys.argv[1]) if len(sys.argv) > 1 else 30.0
    out = sys.argv[2] if len(sys.argv) > 2 else "ppo-run"
    global FRAME_SKIP
    FRAME_SKIP = int(sys.argv[3]) if len(sys.argv) > 3 else FRAME_SKIP
    os.makedirs(out, exist_ok=True)
    torch.manual_seed(0)
    # One thread: batches this small gain nothing from more, and on a busy machine lose much.
    torch.set_num_threads(1)
    random_line, greedy_line = baseline("random"), baseline("greedy")
    print(f"random keys: score {random_line[0]:.1f}, won {random_line[1]:.0%}; "
          f"greedy: score {greedy_line[0]:.1f}, won {greedy_line[1]:.0%}", flush=True)

    vec = skyward.VectorEnv(GAMES, threads=4, obs_type="state", handicap=HANDICAP,
                            frame_skip=FRAME_SKIP, city_penalty=CITY_PENALTY)
    policy = Policy(skyward.STATE_SIZE, len(skyward.ACTIONS))
    optimiser = torch.optim.Adam(policy.parameters(), lr=LEARNING_RATE, eps=1e-5)
    obs, _ = vec.reset(seed=0)
    obs = torch.from_numpy(urgent_first(obs))
    # With next-step autoreset, the step after an episode's end only starts the next one: it is
    # left out of learning.
    starting = torch.zeros(GAMES, dtype=torch.bool)
    buf_obs = torch.zeros(STEPS, GAMES, skyward.STATE_SIZE)
    buf_act = torch.zeros(STEPS, GAMES, dtype=torch.long)
    buf_logp = torch.zeros(STEPS, GAMES)
    buf_rew = torch.zeros(STEPS, GAMES)
    buf_done = torch.zeros(STEPS, GAMES)
    buf_val = torch.zeros(STEPS, GAMES)
    buf_valid = torch.zeros(STEPS, GAMES, dtype=torch.bool)
    recent_scores, recent_wins = [], []
    rows = []
    steps, start = 0, time.time()
    last_log = 0.0
    with open(os.path.join(out, "curve.csv"), "w", newline="") as f:
        log = csv.writer(f)
        log.writerow(["steps", "minutes", "score", "win_rate"])
        while time.time() - start < minutes * 60:
            for t in range(STEPS):
                with torch.no_grad():
                    logits, value = policy(obs)
                dist = torch.distributions.Categorical(logits=logits)
                action = dist.sample()
                buf_obs[t], buf_act[t], buf_val[t] = obs, action, value
                buf_logp[t] = dist.log_prob(action)
                buf_valid[t] = ~starting
                next_obs, reward, terminated, truncated, info = vec.step(action.numpy())
                next_obs = urgent_first(next_obs)
                ended = terminated | truncated
                shaped = GAMMA * np.where(ended, 0.0, potential(next_obs)) - potential(obs.numpy())
                buf_rew[t] = torch.from_numpy(reward * REWARD_SCALE + SHAPING * shaped).float()
                # Truncated episodes (none at the default max_frames) would need bootstrapping.
                buf_done[t] = torch.from_numpy(ended).float()
                if ended.any():
                    stats = info["stats"]
                    for i in np.flatnonzero(ended):
                        recent_scores.append(float(stats["score"][i]))
                        recent_wins.append(bool(stats["victory"][i]))
                starting = torch.from_numpy(ended)
                obs = torch.from_numpy(next_obs)
            steps += STEPS * GAMES
            with torch.no_grad():
                _, next_value = policy(obs)
            advantages = torch.zeros(STEPS, GAMES)
            gae = torch.zeros(GAMES)
            for t in reversed(range(STEPS)):
                nv = next_value if t == STEPS - 1 else buf_val[t + 1]
                # A step whose next step only restarts the game: the episode ended there.
                alive = 1.0 - buf_done[t]
                delta = buf_rew[t] + GAMMA * nv * alive - buf_val[t]
                gae = delta + GAMMA * LAMBDA * alive * gae
                # The restart step itself carries nothing into the step before it.
                gae = torch.where(buf_valid[t], gae, torch.zeros_like(gae))
                advantages[t] = gae
            returns = advantages + buf_val
            valid = buf_valid.reshape(-1)
            b_obs = buf_obs.reshape(-1, skyward.STATE_SIZE)[valid]
            b_act = buf_act.reshape(-1)[valid]
            b_logp = buf_logp.reshape(-1)[valid]
            b_adv = advantages.reshape(-1)[valid]
            b_ret = returns.reshape(-1)[valid]
            b_adv = (b_adv - b_adv.mean()) / (b_adv.std() + 1e-8)
            n = b_obs.shape[0]
            for _ in range(EPOCHS):
                order = torch.randperm(n)
                for k in range(0, n, MINIBATCH):
                    idx = order[k:k + MINIBATCH]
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
                log.writerow([steps, f"{elapsed:.2f}", f"{score:.2f}", f"{win:.3f}"])
                f.flush()
                print(f"{steps:>10,} steps  {elapsed:5.1f} min  score {score:6.1f}  "
                      f"won {win:5.1%}  ({len(recent_scores)} games)", flush=True)
    vec.close()
    torch.save(policy.state_dict(), os.path.join(out, "policy.pt"))
    score, win = evaluate(policy)
    print(f"after {steps:,} steps: the policy's likeliest actions score {score:.1f} and win "
          f"{win:.0%} of 64 fresh games", flush=True)
    plot(rows, random_line, greedy_line, os.path.join(out, "curve.png"))


if __name__ == "__main__":
    main()
