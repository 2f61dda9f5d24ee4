"""The examples run as a new user would run them, and the greedy player wins at handicap 5."""

import os
import subprocess
import sys
import unittest

EXAMPLES = os.environ.get("SKYWARD_EXAMPLES", "examples")


def run(name, *args):
    return subprocess.run(
        [sys.executable, os.path.join(EXAMPLES, name), *map(str, args)],
        check=True, capture_output=True, text=True,
    ).stdout


class Examples(unittest.TestCase):
    def test_the_random_agent_plays_its_games_to_the_end(self):
        out = run("random_agent.py", 2, 3)
        self.assertRegex(out, r"game 0: (defeat|victory) after \d+ frames")
        self.assertRegex(out, r"game 1: (defeat|victory) after \d+ frames")

    def test_the_training_example_compiles(self):
        # It needs PyTorch and half an hour, so it is not run here: only read as Python.
        with open(os.path.join(EXAMPLES, "train_ppo.py")) as f:
            compile(f.read(), "train_ppo.py", "exec")

    def test_the_greedy_agent_wins_at_handicap_5(self):
        out = run("greedy_agent.py", 4, 5, 4)
        self.assertIn("won 4 of 4", out)


if __name__ == "__main__":
    unittest.main()
