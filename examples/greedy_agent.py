"""A greedy player: it steers the sights to where the lowest missile will be when a burst fired now
would end, and fires as soon as some missile will be within reach of it then.

    PYTHONPATH=build/python python3 examples/greedy_agent.py [games] [handicap] [warhead]

Prints each game's end and, last, how many games it won. The games are the first of
skyward.TEST_GAME_SEEDS, which no training reset reaches: its score can be set beside a learner's.
"""

import sys

import skyward
from skyward import DOWN, FIRE, LEFT, NOOP, RIGHT, UP

BURST_FRAMES = 9  # enemy phases from the frame of the launch to the kill test


def enemy_steps(pace, handicap, frames):
    """How often the enemy moves in the next frames: once each time its pace counter runs out."""
    steps = 0
    for _ in range(frames):
        if pace < handicap:
            pace += 1
        else:
            pace, steps = 0, steps + 1
    return steps


def act(state):
    if state["burst"]["active"]:
        return NOOP  # keys typed now would wait and act after the burst
    missiles = state["missiles"]
    flying = [i for i in range(16) if missiles["state"][i] == 1]
    if not flying:
        return NOOP
    warhead = state["warhead"]
    handicap = max(int(state["handicap"]), 0)
    pace = int(state["pace_counter"])
    aim_x, aim_y = state["aim"]

    def where(i, frames):
        steps = enemy_steps(pace, handicap, frames)
        return missiles["x"][i] + missiles["dx"][i] * steps, missiles["y"][i] + steps

    # The burst is centred 10 pixels right of and below the sights' corner.
    for i in flying:
        x, y = where(i, BURST_FRAMES)
        if abs(x - (aim_x + 10)) < warhead + 1 and abs(y - (aim_y + 10)) < warhead:
            return FIRE

    target = max(flying, key=lambda i: missiles["y"][i])
    lead = 0
    for _ in range(3):
        x, y = where(target, lead + BURST_FRAMES)
        want_x = min(max(x - 10, 5), 298)
        want_y = min(max(y - 10 + warhead - 1, 1), 150)  # just below: the missile comes down to it
        lead = round(abs(want_x - aim_x) / 10) + round(abs(want_y - aim_y) / 10)
    if abs(want_x - aim_x) >= 5:
        return RIGHT if want_x > aim_x else LEFT
    if abs(want_y - aim_y) >= 5:
        return DOWN if want_y > aim_y else UP
    return NOOP


def main():
    games = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    handicap = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    warhead = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    env = skyward.Env(handicap=handicap, warhead=warhead)
    won = 0
    for game in range(games):
        env.reset(seed=game, options={"game_seed": skyward.TEST_GAME_SEEDS[game]})
        terminated = truncated = False
        total = 0.0
        while not (terminated or truncated):
            _, reward, terminated, truncated, info = env.step(act(env.state()))
            total += reward
        victory = any(e.get("result") == "victory" for e in info["events"])
        won += victory
        print(f"game {game}: {'victory' if victory else 'defeat'} after {info['frame']} frames, "
              f"score {total:g}, {info['cities']} cities standing")
    print(f"won {won} of {games}")


if __name__ == "__main__":
    main()
