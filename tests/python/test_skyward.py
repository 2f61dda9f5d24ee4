"""The Python module: its interface, its refusals, and the same frames as the headless program."""

import json
import os
import struct
import subprocess
import tempfile
import unittest
import zlib

import numpy as np

import skyward

BINARY = os.environ.get("SKYWARD_BINARY", "build/skyward")


def read_png(path):
    """The pixels of a PNG as the program writes them (a palette of 2 or 4 bits, or 8-bit RGB),
    as RGB: rows x columns x 3."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height, depth, colour, palette = 8, b"", 0, 0, 8, 2, b""
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        kind = data[pos + 4 : pos + 8]
        body = data[pos + 8 : pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) in ((8, 2), (1, 3), (2, 3), (4, 3), (8, 3))
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    channels = 3 if colour == 2 else 1
    stride = (width * channels * depth + 7) // 8
    bpp = max(1, channels * depth // 8)
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1 : (y + 1) * (stride + 1)])
        for x in range(stride):
            a = row[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if kind == 1:
                p = a
            elif kind == 2:
                p = b
            elif kind == 3:
                p = (a + b) // 2
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            else:
                p = 0
            row[x] = (row[x] + p) & 0xFF
        rows.append(bytes(row))
        prev = row
    if colour == 2:
        out = np.frombuffer(b"".join(rows), np.uint8)
        return out.reshape(height, width, 3)
    # Colour numbers, the leftmost pixel in the high bits of its byte.
    packed = np.frombuffer(b"".join(rows), np.uint8).reshape(height, stride)
    bits = np.unpackbits(packed, axis=1)[:, : width * depth].reshape(height, width, depth)
    numbers = (bits * (1 << np.arange(depth - 1, -1, -1))).sum(axis=2)
    colours = np.frombuffer(palette, np.uint8).reshape(-1, 3)
    return colours[numbers]


class Interface(unittest.TestCase):
    def test_reset_and_step_follow_the_usual_conventions(self):
        env = skyward.Env(handicap=2, warhead=5)
        obs, info = env.reset(seed=7)
        self.assertEqual(obs.shape, (200, 320))
        self.assertEqual(obs.dtype, np.uint8)
        self.assertTrue(env.observation_space.contains(obs))
        self.assertEqual(env.action_space.n, 6)
        self.assertEqual(len(skyward.ACTIONS), 6)
        self.assertRegex(info["clock"], r"^\d\d:\d\d:\d\d\.\d\d$")
        self.assertEqual((info["frame"], info["score"], info["cities"]), (0, 0.0, 6))
        self.assertEqual(info["events"][0]["event"], "game_start")
        obs2, reward, terminated, truncated, info = env.step(skyward.FIRE)
        self.assertIsInstance(reward, float)
        self.assertFalse(terminated or truncated)
        self.assertEqual(info["frame"], 1)
        # The observation is the screen itself, not a copy of it, and cannot be written.
        self.assertTrue(np.shares_memory(obs, obs2))
        self.assertFalse(obs.flags.writeable)
        self.assertEqual(env.rgb().shape, (200, 320, 3))
        state = env.state()
        self.assertTrue(state["burst"]["active"])
        self.assertEqual(state["missiles"].shape, (16,))
        self.assertEqual(list(state["cities"]["x"]), [48, 96, 144, 192, 240, 288])
        self.assertEqual((state["handicap"], state["warhead"]), (2, 5))

    def test_each_environment_samples_its_own_actions(self):
        a, b = skyward.Env(), skyward.Env()
        self.assertIsNot(a.action_space, b.action_space)
        a.action_space.seed(3)
        b.action_space.seed(3)
        self.assertEqual([a.action_space.sample() for _ in range(20)],
                         [b.action_space.sample() for _ in range(20)])
        self.assertTrue(all(a.action_space.contains(a.action_space.sample()) for _ in range(50)))

    def test_numpy_integers_are_actions(self):
        env = skyward.Env()
        env.reset(seed=1)
        env.step(np.int64(3))
        env.step(np.uint8(4))

    def test_a_seed_decides_the_episode(self):
        def episode(seed):
            env = skyward.Env(handicap=0, warhead=9)
            env.reset(seed=seed)
            rewards = []
            for i in range(300):
                _, reward, terminated, truncated, _ = env.step(i % 6)
                rewards.append(reward)
                if terminated or truncated:
                    break
            return env.script(), env.event_log(), rewards

        self.assertEqual(episode(5), episode(5))
        self.assertNotEqual(episode(5)[0], episode(6)[0])

    def test_an_episode_is_cut_at_max_frames(self):
        env = skyward.Env(handicap=32767, max_frames=50)
        env.reset(seed=0)
        for _ in range(49):
            self.assertFalse(env.step(0)[3])
        obs, reward, terminated, truncated, info = env.step(0)
        self.assertTrue(truncated)
        self.assertFalse(terminated)
        with self.assertRaisesRegex(RuntimeError, "reset"):
            env.step(0)


class Refusals(unittest.TestCase):
    def test_settings_out_of_range_are_refused(self):
        cases = [
            dict(handicap=40000),
            dict(warhead=0),
            dict(warhead=10),
            dict(frame_skip=0),
            dict(sticky_actions=-0.5),
            dict(sticky_actions=2.0),
            dict(max_frames=0),
        ]
        for kwargs in cases:
            with self.subTest(**kwargs), self.assertRaises(ValueError):
                skyward.Env(**kwargs)
        with self.assertRaises(ValueError):
            skyward.Env(font="/nonexistent/font.psf")
        with self.assertRaises(ValueError):
            skyward.VectorEnv(0)
        with self.assertRaises(ValueError):
            skyward.VectorEnv(2, threads=0)

    def test_bad_actions_and_seeds_and_calls_out_of_order(self):
        env = skyward.Env()
        for call in (lambda: env.step(0), env.state, env.rgb):
            with self.assertRaisesRegex(RuntimeError, "reset"):
                call()
        env.reset(seed=1)
        for action, error in [(6, ValueError), (-1, ValueError), (2**70, ValueError),
                              ("up", TypeError), (1.5, TypeError), (True, TypeError),
                              (None, TypeError)]:
            with self.subTest(action=action), self.assertRaises(error):
                env.step(action)
        for seed, error in [(-1, ValueError), (2**64, ValueError), ("x", TypeError),
                            (1.0, TypeError), (False, TypeError)]:
            with self.subTest(seed=seed), self.assertRaises(error):
                env.reset(seed=seed)
        env.reset(seed=np.uint64(2**64 - 1))
        env.step(0)
        vec = skyward.VectorEnv(3, threads=2)
        vec.reset(seed=0)
        for actions in [np.zeros(2, int), np.zeros((3, 1), int), np.array([0, 1, 9])]:
            with self.subTest(actions=actions), self.assertRaises(ValueError):
                vec.step(actions)


class Vector(unittest.TestCase):
    def run_batch(self, threads):
        vec = skyward.VectorEnv(4, threads=threads, handicap=0, warhead=9, max_frames=300)
        obs, info = vec.reset(seed=10)
        self.assertEqual(obs.shape, (4, 200, 320))
        rng = np.random.default_rng(0)
        screens, finals = [], []
        for _ in range(700):
            obs, rewards, terminated, truncated, info = vec.step(rng.integers(0, 6, 4))
            screens.append(obs[:, ::8, ::8].copy())
            if "final_info" in info:
                finals.append([f for f in info["final_info"]])
        return np.array(screens), finals

    def test_the_same_episodes_on_any_number_of_threads(self):
        one, finals_one = self.run_batch(1)
        four, finals_four = self.run_batch(4)
        np.testing.assert_array_equal(one, four)
        self.assertEqual(finals_one, finals_four)
        self.assertTrue(finals_one)  # episodes ended and started again

    def test_an_episode_that_ends_starts_again_and_reports_how_it_ended(self):
        vec = skyward.VectorEnv(3, threads=2, handicap=32767, max_frames=5)
        vec.reset(seed=0)
        for _ in range(4):
            *_, truncated, info = vec.step(np.zeros(3, int))
            self.assertFalse(truncated.any())
            self.assertNotIn("final_info", info)
        obs, rewards, terminated, truncated, info = vec.step(np.zeros(3, int))
        self.assertTrue(truncated.all())
        self.assertFalse(terminated.any())
        self.assertEqual([f["frame"] for f in info["final_info"]], [5, 5, 5])
        self.assertTrue(all(f["truncated"] and not f["victory"] for f in info["final_info"]))
        self.assertEqual(list(info["frame"]), [0, 0, 0])  # the next episodes have begun
        *_, truncated, info = vec.step(np.zeros(3, int))
        self.assertEqual(list(info["frame"]), [1, 1, 1])

    def test_an_environment_alone_and_in_a_batch_play_alike(self):
        vec = skyward.VectorEnv(2, threads=2, handicap=1)
        vobs, _ = vec.reset(seed=20)
        env = skyward.Env(handicap=1)
        obs, _ = env.reset(seed=21)  # the second of the batch starts from seed + 1
        np.testing.assert_array_equal(vobs[1], obs)
        for i in range(100):
            vobs, vrew, *_ = vec.step(np.array([0, i % 6]))
            obs, rew, *_ = env.step(i % 6)
            np.testing.assert_array_equal(vobs[1], obs)
            self.assertEqual(vrew[1], rew)


class SameAsTheProgram(unittest.TestCase):
    """Keys played through the module, then the same keys through skyward --headless."""

    def headless(self, script, run_for, folder):
        script_path = os.path.join(folder, "input.txt")
        with open(script_path, "w") as f:
            f.write(script)
        png = os.path.join(folder, f"screen{run_for}.png")
        events = os.path.join(folder, f"events{run_for}.jsonl")
        subprocess.run(
            [BINARY, "--headless", "--input", script_path, "--run-for", str(run_for),
             "--screenshot", png, "--events", events],
            check=True,
        )
        with open(events) as f:
            return read_png(png), f.read()

    def test_screens_and_event_logs_match_the_headless_runner(self):
        env = skyward.Env(handicap=1, warhead=6)
        env.reset(seed=99)
        rng = np.random.default_rng(1)
        frames = []  # (virtual ms, picture) at the start of some frames
        picks = {0, 1, 2, 30, 31, 120, 250}
        step = 0
        while True:
            if step in picks:
                frames.append((env.t, env.rgb()))
            _, _, terminated, truncated, _ = env.step(int(rng.integers(0, 6)))
            step += 1
            if terminated or truncated:
                break
        frames.append((env.t, env.rgb()))  # the end screen
        self.assertTrue(terminated)
        self.assertEqual(len(frames), len(picks) + 1)
        log = env.event_log()
        with tempfile.TemporaryDirectory() as folder:
            for ms, picture in frames:
                with self.subTest(ms=ms):
                    screen, events = self.headless(env.script(), ms, folder)
                    np.testing.assert_array_equal(screen, picture)
                    self.assertTrue(log.startswith(events))
            _, events = self.headless(env.script(), frames[-1][0] + 60000, folder)
            self.assertEqual(events, log)
        for line in log.splitlines():
            json.loads(line)


if __name__ == "__main__":
    unittest.main()
