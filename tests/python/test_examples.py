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

    def test_training_runs_end_to_end_and_reports_unseen_games(self):
        # A few seconds of each kind, the curve and the figures written; then the saved policy
        # scored by evaluate.py. Without PyTorch (or matplotlib, for the curve) there is nothing
        # to run.
        try:
            import matplotlib  # noqa: F401
            import torch  # noqa: F401
        except ImportError:
            self.skipTest("training needs python3-torch and python3-matplotlib")
        import json
        import tempfile

        for name, extra in [("Skyward-Expert-state-v1", []),
                            ("Skyward-v1", ["--frame-skip", "2", "--games", "8", "--steps", "8"])]:
            with self.subTest(id=name), tempfile.TemporaryDirectory() as out:
                log = run("train_ppo.py", "--id", name, "--minutes", 0.02, "--out", out,
                          "--eval-games", 4, *extra)
                self.assertRegex(log, r"win [\d.]+% of 4 unseen games")
                with open(os.path.join(out, "result.json")) as f:
                    result = json.load(f)
                self.assertEqual(result["unseen_games"], 4)
                self.assertTrue(os.path.getsize(os.path.join(out, "curve.png")) > 0)
                scored = run("evaluate.py", "--id", name, "--games", 2, "--policy",
                             os.path.join(out, "policy.pt"), *extra[:2])
                self.assertRegex(scored, r"policy: score +[\d.]+, won +[\d.]+% of 2 unseen games")

    def test_the_greedy_agent_wins_at_handicap_5(self):
        out = run("greedy_agent.py", 4, 5, 4)
        self.assertIn("won 4 of 4", out)


if __name__ == "__main__":
    unittest.main()
