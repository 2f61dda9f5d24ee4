"""The Python module: its interface, its refusals, and the same frames as the headless program."""

import contextlib
import decimal
import fractions
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

import numpy as np

import third_party  # Gymnasium, when there is one, before skyward
import skyward

try:
    import torch
except ImportError:
    torch = None

BINARY = os.environ.get("SKYWARD_BINARY", "build/skyward")
# The threads a batch may have here (the cores this process may run on), and n of them or as many
# as there are: a small or pinned machine has two, or one.
CORES = len(os.sched_getaffinity(0))


def up_to(n):
    return min(n, CORES)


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
        kept = obs.copy()
        obs2, reward, terminated, truncated, info = env.step(skyward.FIRE)
        self.assertIsInstance(reward, float)
        self.assertFalse(terminated or truncated)
        self.assertEqual(info["frame"], 1)
        # Each observation is the caller's own: the next step leaves the last one as it was.
        self.assertFalse(np.shares_memory(obs, obs2))
        np.testing.assert_array_equal(obs, kept)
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


class Stub(unittest.TestCase):
    def test_the_stub_names_every_method_and_argument_of_the_compiled_classes(self):
        import ast
        import inspect

        core = skyward._core
        with open(os.path.join(os.path.dirname(core.__file__), "_core.pyi")) as f:
            tree = ast.parse(f.read())
        stubbed = {node.name: {item.name: [a.arg for a in item.args.args + item.args.kwonlyargs]
                               for item in node.body if isinstance(item, ast.FunctionDef)}
                   for node in tree.body if isinstance(node, ast.ClassDef)}
        functions = {node.name: [a.arg for a in node.args.args]
                     for node in tree.body if isinstance(node, ast.FunctionDef)}
        names = {t.id for node in tree.body if isinstance(node, ast.AnnAssign)
                 for t in [node.target]}

        def arguments(doc):
            """The argument names of pybind11's signature, the first line of its docstring."""
            inside = doc.split("(", 1)[1].rsplit(") ->", 1)[0]
            parts, depth, part = [], 0, ""
            for c in inside + ",":
                depth += (c in "[(") - (c in "])")
                if c == "," and depth == 0:
                    parts.append(part.split(":")[0].strip())
                    part = ""
                else:
                    part += c
            return [p for p in parts if p]

        for cls in (core.Env, core.VectorEnv):
            with self.subTest(cls=cls.__name__):
                members = {n for n in vars(cls) if not n.startswith("__") or n == "__init__"}
                self.assertEqual(members - set(stubbed[cls.__name__]), set())
                for name, value in vars(cls).items():
                    if inspect.isroutine(value) and (not name.startswith("__") or
                                                     name == "__init__"):
                        self.assertEqual(stubbed[cls.__name__][name],
                                         arguments(value.__doc__.strip().splitlines()[0]), name)
        self.assertEqual(functions["bytes_per_game"], arguments(core.bytes_per_game.__doc__))
        self.assertLessEqual({"ACTIONS", "DEFAULT_FONT", "STATE_SIZE", "STATE_BOUND"}, names)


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
            skyward.Env(obs_type="pixels")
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
        vec = skyward.VectorEnv(3, threads=up_to(2))
        vec.reset(seed=0)
        # Checked as Env checks an action: integers only, the range before any narrowing.
        for actions, error in [
            (np.zeros(2, int), ValueError), (np.zeros((3, 1), int), ValueError),
            (np.array([0, 1, 9]), ValueError), (np.array([0, -1, 0]), ValueError),
            (np.full(3, 2.7), TypeError), (["1", "1", "1"], TypeError),
            (np.array([True, False, True]), TypeError), ([0, 0, 2**32 + 1], ValueError),
            (np.array([0, 0, 2**32 + 1], np.int64), ValueError),
            (np.array([0, 0, 2**64 - 1], np.uint64), ValueError), ([0, 0, 2**70], ValueError),
            ([0, None, 0], TypeError), ("012", TypeError),
        ]:
            with self.subTest(actions=actions), self.assertRaises(error):
                vec.step(actions)
        before = vec.state()[0]["aim"]
        vec.step(np.array([3, 3, 3], np.uint8))  # any integer type of the right values
        vec.step([3, 3, 3])
        self.assertNotEqual(vec.state()[0]["aim"], before)


class Index:
    """An integer of a library of its own: one through operator.index."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Integers(unittest.TestCase):
    """An action, a seed and a game seed are integers (what operator.index takes, or an array of
    one integer of shape () or (1,)), at every way in; nothing else is rounded into one."""

    # (value, taken as 3 or refused with a TypeError naming its type)
    SINGLES = [
        (3, True), (np.int64(3), True), (np.uint8(3), True), (np.array(3), True),
        (np.array([3]), True), (np.array([3], np.uint16), True), (Index(3), True),
        (3.0, False), (3.7, False), (np.float64(3), False), (np.array(3.0), False),
        (np.array([3.7]), False), (np.array([3, 3]), False), (np.array([[3]]), False),
        (np.array([], int), False), (True, False), (np.bool_(True), False),
        (np.array([True]), False), (np.array(3, object), False), ("3", False), (b"3", False),
        ([3], False), (fractions.Fraction(3), False),
        (decimal.Decimal(3), False), (3 + 0j, False),
    ]
    if torch is not None:  # a tensor of one integer is one through its own __index__
        SINGLES += [
            (torch.tensor(3), True), (torch.tensor([3], dtype=torch.uint8), True),
            (torch.tensor(3.0), False), (torch.tensor([3.7]), False), (torch.tensor([3, 3]), False),
            (torch.tensor([[3]]), False), (torch.tensor(True), False),
        ]

    # (actions of 3 games, taken as [3, 3, 3] or refused with a TypeError naming this)
    BATCHES = [
        (np.array([3, 3, 3]), None), (np.array([3, 3, 3], np.uint8), None), ([3, 3, 3], None),
        ((3, 3, 3), None), ([np.int64(3)] * 3, None), ([np.array([3])] * 3, None),
        (np.array([3.0, 3, 3]), "float64"), (np.full(3, 2.7), "float64"),
        (np.array([True] * 3), "bool"), ([3, 3, 3.0], "float"), ([3, True, 3], "bool"),
        (["3"] * 3, "str"), ([3, np.array([3.5]), 3], "float64"),
    ]
    if torch is not None:
        BATCHES += [(torch.tensor([3, 3, 3]), None), (torch.tensor([3.0, 3, 3]), "float32"),
                    (torch.tensor([True] * 3), "bool")]

    def check_singles(self, how, make, call, per_game=False):
        """call(make(), value) with each value gives what it gives with the int 3, or a TypeError
        naming the value's type. per_game: a list or a numpy array of one dimension is one value
        a game, not one value."""
        want = call(make(), 3)
        for value, taken in self.SINGLES:
            if per_game and (isinstance(value, list) or getattr(value, "ndim", 0) == 1
                             and isinstance(value, np.ndarray)):
                continue
            with self.subTest(how=how, value=value):
                if taken:
                    self.assertEqual(call(make(), value), want)
                else:
                    with self.assertRaisesRegex(TypeError, re.escape(type(value).__name__)):
                        call(make(), value)

    def test_one_action_or_seed(self):
        def stepped(env, action):
            env.reset(seed=0)
            env.step(action)
            return env.unwrapped.clone_state()

        def seeded(env, seed):
            env.reset(seed=seed)
            return env.unwrapped.clone_state()

        def game_seeded(env, seed):
            env.reset(seed=0, options={"game_seed": seed})
            return env.unwrapped.clone_state()

        def batch_seeded(vec, seed):
            return vec.reset(seed=seed)[0].tobytes()

        def batch_game_seeded(vec, seed):
            return vec.reset(seed=0, options={"game_seed": seed})[0].tobytes()

        env = lambda: skyward.Env(obs_type="state")  # noqa: E731
        vec = lambda: skyward.VectorEnv(2, threads=1, obs_type="state")  # noqa: E731
        ways = [("step", env, stepped), ("reset seed", env, seeded),
                ("reset game_seed", env, game_seeded), ("batch seed", vec, batch_seeded),
                ("batch game_seed", vec, batch_game_seeded)]
        if third_party.gymnasium is not None:  # through Gymnasium's wrappers
            made = lambda: third_party.gymnasium.make("Skyward-state-v0")  # noqa: E731
            ways += [("made step", made, stepped), ("made reset seed", made, seeded),
                     ("made reset game_seed", made, game_seeded)]
        for how, make, call in ways:
            self.check_singles(how, make, call, per_game=make is vec)
        with self.assertRaisesRegex(TypeError, "NoneType"):  # None: no seed, but no action
            skyward.Env().step(None)

    def test_the_actions_of_a_batch(self):
        def vector(vec, actions):
            vec.step(actions)

        def sent(vec, actions):
            vec.send(actions)
            vec.recv()

        vec = skyward.VectorEnv(3, threads=up_to(2), obs_type="state")
        vec.reset(seed=0)
        ways = [("step", vec, vector), ("send", vec, sent)]
        if third_party.gymnasium is not None:  # Gymnasium's own batch of Env
            sync = third_party.gymnasium.make_vec("Skyward-state-v0", num_envs=3,
                                                  vectorization_mode="sync")
            sync.reset(seed=0)
            ways.append(("sync", sync, vector))
        for how, env, call in ways:
            for actions, refused in self.BATCHES:
                with self.subTest(how=how, actions=actions):
                    if refused is None:
                        call(env, actions)
                    else:
                        with self.assertRaisesRegex(TypeError, re.escape(refused)):
                            call(env, actions)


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
            if "stats" in info:
                finals.append({k: v.tolist() for k, v in info["stats"].items()})
        return np.array(screens), finals

    @unittest.skipIf(CORES < 2, "a machine of one core")
    def test_the_same_episodes_on_any_number_of_threads(self):
        one, finals_one = self.run_batch(1)
        four, finals_four = self.run_batch(up_to(4))
        np.testing.assert_array_equal(one, four)
        self.assertEqual(finals_one, finals_four)
        self.assertTrue(finals_one)  # episodes ended and started again

    def test_an_episode_that_ends_is_seen_and_the_next_step_starts_the_next(self):
        vec = skyward.VectorEnv(3, threads=up_to(2), handicap=32767, max_frames=5)
        vec.reset(seed=0)
        for _ in range(4):
            *_, truncated, info = vec.step(np.zeros(3, int))
            self.assertFalse(truncated.any())
            self.assertNotIn("stats", info)
        obs, rewards, terminated, truncated, info = vec.step(np.zeros(3, int))
        self.assertTrue(truncated.all())
        self.assertFalse(terminated.any())
        self.assertEqual(list(info["frame"]), [5, 5, 5])  # the end's own frame
        self.assertEqual(list(info["stats"]["frames"]), [5, 5, 5])
        self.assertTrue(info["_stats"].all())
        self.assertFalse(info["stats"]["victory"].any())
        # The next step only starts the next episode: no reward, not done, frame 0.
        obs, rewards, terminated, truncated, info = vec.step(np.full(3, 5))
        self.assertEqual(list(info["frame"]), [0, 0, 0])
        self.assertFalse((terminated | truncated).any())
        self.assertEqual(list(rewards), [0, 0, 0])
        *_, info = vec.step(np.zeros(3, int))
        self.assertEqual(list(info["frame"]), [1, 1, 1])

    def test_same_step_autoreset_keeps_the_last_observation_aside(self):
        vec = skyward.VectorEnv(2, threads=up_to(2), handicap=32767, max_frames=3, obs_type="state",
                                autoreset_mode="same_step")
        single = skyward.Env(handicap=32767, max_frames=3, obs_type="state")
        vec.reset(seed=4)
        single.reset(seed=4)
        for _ in range(3):
            obs, rewards, terminated, truncated, info = vec.step([1, 1])
            last, *_ = single.step(1)
        self.assertTrue(truncated.all())
        self.assertEqual(list(info["frame"]), [0, 0])  # already the next episode
        self.assertTrue(info["_final_obs"].all())
        np.testing.assert_array_equal(info["final_obs"][0], last)
        self.assertEqual(list(info["final_info"]["stats"]["frames"]), [3, 3])
        self.assertTrue(info["_final_info"].all())

    def test_an_environment_alone_and_in_a_batch_play_alike(self):
        vec = skyward.VectorEnv(2, threads=up_to(2), handicap=1)
        vobs, _ = vec.reset(seed=20)
        env = skyward.Env(handicap=1)
        obs, _ = env.reset(seed=21)  # the second of the batch starts from seed + 1
        np.testing.assert_array_equal(vobs[1], obs)
        for i in range(100):
            vobs, vrew, *_ = vec.step(np.array([0, i % 6]))
            obs, rew, *_ = env.step(i % 6)
            np.testing.assert_array_equal(vobs[1], obs)
            self.assertEqual(vrew[1], rew)

    def test_observations_of_every_kind_are_the_callers_unless_a_view_is_asked_for(self):
        for obs_type, shape, dtype in [("screen", (200, 320), np.uint8),
                                       ("rgb", (200, 320, 3), np.uint8),
                                       ("state", (skyward.STATE_SIZE,), np.float32)]:
            with self.subTest(obs_type=obs_type):
                vec = skyward.VectorEnv(3, threads=up_to(2), obs_type=obs_type)
                first, _ = vec.reset(seed=1)
                self.assertEqual((first.shape, first.dtype), ((3, *shape), dtype))
                kept = first.copy()
                for _ in range(40):
                    obs, *_ = vec.step([4, 2, 5])
                np.testing.assert_array_equal(first, kept)
                self.assertFalse(np.array_equal(obs, kept))
                self.assertTrue(vec.observation_space.contains(obs))
                view = skyward.VectorEnv(3, threads=up_to(2), obs_type=obs_type, copy=False)
                v0, _ = view.reset(seed=1)
                v1, *_ = view.step([4, 2, 5])
                self.assertFalse(v1.flags.writeable)
                if obs_type == "screen":  # the games' own screens, not copied
                    self.assertTrue(np.shares_memory(v0, v1))

    def test_reset_takes_seeds_a_list_game_seeds_and_a_mask(self):
        vec = skyward.VectorEnv(3, threads=up_to(2), obs_type="state")
        a, _ = vec.reset(seed=[5, 6, 7])
        b, _ = vec.reset(seed=5)
        np.testing.assert_array_equal(a, b)
        vec.reset(seed=0, options={"game_seed": [100, 200, 300]})
        vec.step([0, 0, 0])
        for _ in range(30):
            vec.step([1, 1, 1])
        moved = vec.state()
        before, *_ = vec.step([0, 0, 0])
        obs, _ = vec.reset(options={"reset_mask": np.array([False, True, False])})
        self.assertEqual(obs.shape, (3, skyward.STATE_SIZE))
        np.testing.assert_array_equal(obs[[0, 2]], before[[0, 2]])
        states = vec.state()
        self.assertEqual(states[0]["aim"], moved[0]["aim"])
        self.assertNotEqual(states[1]["aim"], moved[1]["aim"])
        for bad, error in [(dict(seed=[1, 2]), ValueError), (dict(seed="x"), TypeError),
                           (dict(options={"game_seed": 70000}), ValueError),
                           (dict(options={"nope": 1}), ValueError),
                           (dict(options={"reset_mask": np.zeros(3, bool)}), ValueError)]:
            with self.subTest(**{k: str(v) for k, v in bad.items()}), self.assertRaises(error):
                vec.reset(**bad)

    def test_threads_memory_and_close_are_checked(self):
        with self.assertRaisesRegex(ValueError, "threads"):
            skyward.VectorEnv(2, threads=100000)
        with self.assertRaisesRegex(ValueError, "threads"):
            skyward.VectorEnv(2, threads=CORES + 1)
        # No more threads than games.
        self.assertEqual(skyward.VectorEnv(2, threads=up_to(3)).threads, up_to(2))
        # Refused before anything is made: the estimate is far beyond any machine's memory.
        with self.assertRaises(MemoryError):
            skyward.VectorEnv(2**31 - 1, threads=1)
        vec = skyward.VectorEnv(2, threads=up_to(2))
        vec.reset(seed=0)
        vec.close()
        vec.close()
        for call in (lambda: vec.step([0, 0]), lambda: vec.reset(seed=0), vec.state,
                     lambda: vec.send([0, 0])):
            with self.assertRaisesRegex(RuntimeError, "closed"):
                call()

    def test_send_and_recv_hand_back_each_game_as_it_finishes(self):
        sync = skyward.VectorEnv(6, threads=up_to(3), obs_type="state", handicap=0, max_frames=200)
        free = skyward.VectorEnv(6, threads=up_to(3), obs_type="state", handicap=0, max_frames=200,
                                 batch_size=2)
        sync.reset(seed=3)
        free.reset(seed=3)
        rng = np.random.default_rng(5)
        plan = rng.integers(0, 6, (150, 6))
        want = [sync.step(plan[t])[0] for t in range(150)]
        # Each game steps through its own actions in its own time.
        step_of = np.zeros(6, int)
        seen = {i: [] for i in range(6)}
        free.send(plan[0], np.arange(6))
        while step_of.min() < 150:
            obs, rewards, terminated, truncated, info = free.recv()
            ids = info["env_id"]
            self.assertLessEqual(len(ids), 2)
            for k, i in enumerate(ids):
                seen[i].append(obs[k])
                step_of[i] += 1
            again = [i for i in ids if step_of[i] < 150]
            if again:
                free.send(plan[step_of[again], again], again)
        for i in range(6):
            np.testing.assert_array_equal(np.array(seen[i]), np.array(want)[:, i])
        free.send([0], [0])
        with self.assertRaisesRegex(ValueError, "not yet received"):
            free.send([0], [0])
        with self.assertRaisesRegex(RuntimeError, "receive"):
            free.step(np.zeros(6, int))
        free.recv()
        with self.assertRaisesRegex(RuntimeError, "send"):
            free.recv()
        for ids, error in [([6], ValueError), ([-1], ValueError), ([0.5], TypeError)]:
            with self.subTest(ids=ids), self.assertRaises(error):
                free.send([0], ids)


def cpu_ticks(pid):
    """The processor time the process has used, in clock ticks (all its threads)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def asleep_in(pid, *where):
    """Whether the process's main thread sleeps in the kernel, in a function of one of the names
    (kernels differ: "pipe_read", "anon_pipe_read", "pipe_wait")."""
    with open(f"/proc/{pid}/wchan") as f:
        now = f.read()
    return any(w in now for w in where)


@contextlib.contextmanager
def killed_on_failure(child):
    """Kills the child when the block fails, so that Popen's own exit does not wait for it."""
    try:
        yield
    except BaseException:
        child.kill()
        raise


READING = ("pipe_read", "pipe_wait")  # a read from a FIFO that waits for its writer


class Interrupts(unittest.TestCase):
    """Ctrl-C in each wait of the module: KeyboardInterrupt, and an interpreter that goes on."""

    # The child: Python's own handler of Ctrl-C whatever its parent left (a shell's background
    # job ignores it), then the call that waits.
    CHILD = """
import signal, sys, traceback
signal.signal(signal.SIGINT, signal.default_int_handler)
import skyward
{setup}
print("ready", flush=True)
try:
    {call}
except KeyboardInterrupt:
    if not CAUGHT:
        raise
    traceback.print_exc()
    env = skyward.Env(obs_type="state")
    env.reset(seed=0)
    env.step(5)
    print("sound", flush=True)
"""

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        self.fifo = os.path.join(self.dir, "font.psf")
        os.mkfifo(self.fifo)
        self.writer = None
        self.addCleanup(self.close_writer)

    def close_writer(self):
        if self.writer is not None:
            os.close(self.writer)
            self.writer = None

    def wait_for(self, child, state):
        """Waits until state() holds, failing if the child ends first (or after a minute, a
        guard against a test that hangs, not a wait)."""
        deadline = time.monotonic() + 60
        while not state():
            self.assertIsNone(child.poll(), "the child ended before it waited")
            self.assertLess(time.monotonic(), deadline, "the child never waited")
            time.sleep(0.002)

    def opened_for_writing(self):
        """The FIFO opened for writing once the child has opened it for reading."""
        try:
            fd = os.open(self.fifo, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:  # ENXIO: no reader yet
            return False
        self.close_writer()
        self.writer = fd
        return True

    def test_ctrl_c_in_any_wait_raises_keyboard_interrupt(self):
        huge = "handicap=32767, frame_skip=10**9, max_frames=10**12"
        fifo = repr(self.fifo)
        cases = [
            # what, setup, call, how the parent sees the child waiting
            ("a font that no one opens", "", f"skyward.Env(font={fifo})", "open"),
            ("a font that no one writes", "", f"skyward.Env(font={fifo})", "read"),
            ("a batch's font", "", f"skyward.VectorEnv(2, threads={up_to(2)}, font={fifo})", "open"),
            ("a huge step", f"env = skyward.Env({huge})\nenv.reset(seed=0)", "env.step(0)",
             "busy"),
            ("a batch's huge steps",
             f"env = skyward.VectorEnv(3, threads={up_to(2)}, {huge})\nenv.reset(seed=0)",
             "env.step([0, 0, 0])", "busy"),
            # One thread: the caller plays the steps itself.
            ("a batch's huge steps on one thread",
             f"env = skyward.VectorEnv(3, threads=1, {huge})\nenv.reset(seed=0)",
             "env.step([0, 0, 0])", "busy"),
        ]
        for what, setup, call, wait in cases:
            for caught in (True, False):
                with self.subTest(what=what, caught=caught):
                    self.close_writer()  # no writer left from the case before
                    code = "CAUGHT = %r\n" % caught + self.CHILD.format(setup=setup, call=call)
                    with subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, text=True) as child:
                        with killed_on_failure(child):
                            self.assertEqual(child.stdout.readline(), "ready\n")
                            if wait == "open":
                                self.wait_for(child,
                                              lambda: asleep_in(child.pid, "wait_for_partner"))
                            elif wait == "read":
                                self.wait_for(child, self.opened_for_writing)
                                self.wait_for(child, lambda: asleep_in(child.pid, *READING))
                            else:  # well into the step: a fifth of a second of work since "ready"
                                start = cpu_ticks(child.pid)
                                tick = os.sysconf("SC_CLK_TCK")
                                self.wait_for(child,
                                              lambda: cpu_ticks(child.pid) - start > tick / 5)
                            child.send_signal(signal.SIGINT)
                            out, err = child.communicate(timeout=60)
                    self.assertEqual(err.strip().splitlines()[-1], "KeyboardInterrupt", err)
                    self.assertNotIn("lost sys.stderr", err)
                    self.assertNotIn("Exception ignored", err)
                    if caught:
                        self.assertEqual((child.returncode, out), (0, "sound\n"), err)
                    else:  # as Python ends on Ctrl-C: by the signal itself
                        self.assertEqual(child.returncode, -signal.SIGINT, err)

    def test_a_signal_whose_handler_raises_nothing_leaves_the_font_read_whole(self):
        with open(skyward.DEFAULT_FONT, "rb") as f:
            font = f.read()
        code = ("import signal, skyward\n"
                "signal.signal(signal.SIGINT, lambda *_: print('heard', flush=True))\n"
                "print('ready', flush=True)\n"
                f"env = skyward.Env(font={self.fifo!r}, obs_type='rgb')\n"
                "print(env.reset(seed=0)[0].tobytes() == "
                "skyward.Env(obs_type='rgb').reset(seed=0)[0].tobytes())\n")
        with subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True) as child, killed_on_failure(child):
            self.assertEqual(child.stdout.readline(), "ready\n")
            self.wait_for(child, self.opened_for_writing)
            os.set_blocking(self.writer, True)
            os.write(self.writer, font[: len(font) // 2])
            self.wait_for(child, lambda: asleep_in(child.pid, *READING))
            child.send_signal(signal.SIGINT)
            self.assertEqual(child.stdout.readline(), "heard\n")
            os.write(self.writer, font[len(font) // 2 :])
            self.close_writer()  # the end of the file
            out, err = child.communicate(timeout=60)
        self.assertEqual((child.returncode, out), (0, "True\n"), err)


class SaveRestoreSeed(unittest.TestCase):
    def play(self, env, actions):
        out = []
        for a in actions:
            obs, reward, terminated, truncated, info = env.step(int(a))
            out.append((obs.tobytes(), reward, terminated, truncated, info["events"]))
            if terminated or truncated:
                break
        return out

    def test_a_restored_game_takes_the_same_steps_in_this_env_or_another(self):
        settings = dict(handicap=1, warhead=6, sticky_actions=0.25, frame_skip=2)
        env = skyward.Env(**settings)
        env.reset(seed=8)
        rng = np.random.default_rng(2)
        self.play(env, rng.integers(0, 6, 120))
        saved = env.clone_state()
        self.assertIsInstance(saved, bytes)
        later = rng.integers(0, 6, 400)
        first = self.play(env, later)
        env.restore_state(saved)
        self.assertEqual(self.play(env, later), first)
        other = skyward.Env(**settings)
        other.restore_state(saved)
        self.assertEqual(self.play(other, later), first)
        self.assertEqual(other.script(), env.script())

    def test_a_state_of_other_settings_or_of_nothing_is_refused(self):
        env = skyward.Env(handicap=1)
        with self.assertRaisesRegex(RuntimeError, "reset"):
            env.clone_state()
        env.reset(seed=0)
        saved = env.clone_state()
        for bad in [b"", b"junk", saved[:-1] + b"\x09", saved[:20]]:
            with self.subTest(bad=bad[:24]), self.assertRaises(ValueError):
                env.restore_state(bad)
        with self.assertRaisesRegex(ValueError, "handicap"):
            skyward.Env(handicap=2).restore_state(saved)
        with self.assertRaises(TypeError):
            env.restore_state("text")

    def test_an_env_pickles_with_its_settings_and_its_game(self):
        import pickle

        env = skyward.Env(handicap=2, warhead=7, obs_type="state", city_penalty=5.0)
        env.reset(seed=3)
        self.play(env, [4] * 30)
        copy = pickle.loads(pickle.dumps(env))
        self.assertEqual(copy.settings, env.settings)
        actions = np.random.default_rng(1).integers(0, 6, 200)
        self.assertEqual(self.play(copy, actions), self.play(env, actions))
        fresh = pickle.loads(pickle.dumps(skyward.Env(handicap=4)))
        self.assertEqual(fresh.settings["handicap"], 4)

    def test_a_pickle_names_its_font_as_the_default_or_a_path_that_must_be_there(self):
        import pathlib
        import pickle

        for env in (skyward.Env(), skyward.Env(font=skyward.DEFAULT_FONT)):
            self.assertIsNone(env.settings["font"])
            data = pickle.dumps(env)
            self.assertNotIn(skyward.DEFAULT_FONT.encode(), data)  # no path of this machine's
            self.assertIsNone(pickle.loads(data).settings["font"])
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "mine.psf.gz")
            shutil.copy(skyward.DEFAULT_FONT, path)
            env = skyward.Env(font=pathlib.Path(path), handicap=5)
            env.reset(seed=2)
            data = pickle.dumps(env)
            self.assertEqual(pickle.loads(data).settings, env.settings)
            self.assertEqual(env.settings["font"], path)
        with self.assertRaisesRegex(FileNotFoundError, re.escape(repr(path))):
            pickle.loads(data)

    def test_reset_seeds_give_60_games_and_game_seeds_many_more(self):
        def first_seed(**kw):
            env = skyward.Env()
            _, info = env.reset(**kw)
            return next(e["seed"] for e in info["events"] if e["event"] == "game_start")

        by_seed = {first_seed(seed=s) for s in range(300)}
        self.assertLessEqual(len(by_seed), 60)
        by_game_seed = {first_seed(seed=0, options={"game_seed": k}) for k in range(0, 6000, 50)}
        self.assertEqual(len(by_game_seed), 120)

        # A game seed under 60 is the game whose clock shows those seconds as the battle starts.
        def salvo(env):
            for _ in range(150):
                env.step(0)
            m = env.state()["missiles"]
            return list(zip(m["origin_x"].tolist(), m["target_city"].tolist()))

        env = skyward.Env()
        natural = salvo(env) if env.reset(seed=11) else None
        seconds = first_seed(seed=11)
        env.reset(seed=12, options={"game_seed": seconds})
        self.assertEqual(salvo(env), natural)
        env.reset(seed=12, options={"game_seed": (seconds + 1) % 60})
        self.assertNotEqual(salvo(env), natural)
        for bad, error in [(-1, ValueError), (65536, ValueError), ("1", TypeError)]:
            with self.subTest(game_seed=bad), self.assertRaises(error):
                env.reset(options={"game_seed": bad})

    def test_a_range_of_game_seeds_is_all_that_resets_reach(self):
        def seeds_of(infos):
            return [e["seed"] for info in infos for e in info["events"]
                    if e["event"] == "game_start"]

        # The split's two halves never meet, and each reset seed picks the same game again.
        self.assertEqual(set(skyward.TRAIN_GAME_SEEDS) & set(skyward.TEST_GAME_SEEDS), set())
        self.assertEqual(len(skyward.TRAIN_GAME_SEEDS) + len(skyward.TEST_GAME_SEEDS), 65536)
        for given, seeds, kinds in [(range(60000, 60003), range(60000, 60003), 3),
                                    ((100, 400), range(100, 400), 20),
                                    (skyward.TEST_GAME_SEEDS, skyward.TEST_GAME_SEEDS, 20)]:
            with self.subTest(game_seeds=given):
                env = skyward.Env(handicap=0, obs_type="state", game_seeds=given)
                got = seeds_of(env.reset(seed=s)[1] for s in range(40))
                self.assertTrue(set(got) <= set(seeds), got)
                self.assertGreaterEqual(len(set(got)), kinds)
                self.assertEqual(seeds_of(env.reset(seed=s)[1] for s in range(40)), got)
        # The batch draws from it too, in its resets and in the games that start again.
        vec = skyward.VectorEnv(4, threads=up_to(2), obs_type="state", handicap=0, max_frames=3,
                                game_seeds=range(7000, 7010))
        _, info = vec.reset(seed=1)
        got = [e["seed"] for events in info["events"] for e in events
               if e["event"] == "game_start"]
        for _ in range(8):
            _, _, _, _, info = vec.step([0] * 4)
            got += [e["seed"] for events in info["events"] for e in events
                    if e["event"] == "game_start"]
        self.assertGreater(len(got), 4)
        self.assertTrue(set(got) <= set(range(7000, 7010)), got)
        vec.close()
        # A game seed asked for is played whatever the range; the range goes with a pickle.
        env = skyward.Env(obs_type="state", game_seeds=range(5, 6))
        self.assertEqual(seeds_of([env.reset(options={"game_seed": 9})[1]]), [9])
        self.assertEqual(env.settings["game_seeds"], range(5, 6))
        import pickle

        self.assertEqual(pickle.loads(pickle.dumps(env)).settings["game_seeds"], range(5, 6))
        for bad, error in [(range(0, 65537), ValueError), (range(5, 5), ValueError),
                           (range(0, 10, 2), ValueError), ((1, 2, 3), ValueError),
                           ((-1, 4), ValueError), (7, TypeError), ((0.5, 4), TypeError)]:
            with self.subTest(game_seeds=bad), self.assertRaises(error):
                skyward.Env(game_seeds=bad)


class Rewards(unittest.TestCase):
    def test_each_city_lost_costs_the_penalty_and_the_end_brings_statistics(self):
        plain = skyward.Env(handicap=0, obs_type="state")
        fined = skyward.Env(handicap=0, obs_type="state", city_penalty=7.5)
        plain.reset(seed=2)
        fined.reset(seed=2)
        total_plain = total_fined = 0.0
        while True:
            _, r1, terminated, truncated, info = plain.step(0)
            _, r2, *_, info2 = fined.step(0)
            total_plain += r1
            total_fined += r2
            if terminated or truncated:
                break
            self.assertNotIn("stats", info)
        self.assertEqual(info["stats"], info2["stats"])
        stats = info["stats"]
        self.assertFalse(stats["victory"])
        self.assertEqual(stats["cities"], 0)
        self.assertEqual(stats["score"], total_plain)
        self.assertEqual(stats["frames"], info["frame"])
        self.assertAlmostEqual(total_fined, total_plain - 6 * 7.5)
        with self.assertRaises(ValueError):
            skyward.Env(city_penalty=-1)


class StateVector(unittest.TestCase):
    def test_the_state_vector_says_what_the_game_record_holds(self):
        env = skyward.Env(handicap=2, warhead=5, obs_type="state")
        obs, _ = env.reset(seed=1)
        for _ in range(200):
            obs, *_ = env.step(4)
        s = env.state()
        self.assertEqual((obs.shape, obs.dtype), ((skyward.STATE_SIZE,), np.float32))
        self.assertTrue(env.observation_space.contains(obs))
        np.testing.assert_allclose(obs[:2], [s["aim"][0] / 320, s["aim"][1] / 200], rtol=1e-6)
        self.assertAlmostEqual(obs[8], 2 / 20)
        self.assertAlmostEqual(obs[9], 5 / 9, places=6)
        m = s["missiles"]
        for i in range(16):
            row = obs[12 + 7 * i: 19 + 7 * i]
            self.assertEqual(row[0], float(m["state"][i] == 1))
            self.assertAlmostEqual(row[2], min(max(m["x"][i] / 320, -2), 2), places=5)
        self.assertEqual(list(obs[124:130]), [float(a != 0) for a in s["cities"]["alive"]])
        np.testing.assert_array_equal(env.state_vector(), obs)


def windows_named(name):
    """The ids of the X server's windows of that title (xdotool does not read SDL's UTF-8
    titles, so xwininfo's tree is read)."""
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    return [line.split()[0] for line in out.splitlines() if f'"{name}"' in line]


@unittest.skipUnless(os.environ.get("DISPLAY") and shutil.which("xwininfo"),
                     "render_mode 'human' needs a display (the tests start Xvfb when it is "
                     "installed) and xwininfo (Debian: x11-utils)")
class Watched(unittest.TestCase):
    def test_human_mode_shows_each_frame_in_a_window_at_the_games_pace(self):
        env = skyward.Env(render_mode="human", obs_type="state", handicap=0)
        self.assertEqual(windows_named("Skyward"), [])
        env.reset(seed=2)
        start, t0 = time.monotonic(), env.t
        self.assertEqual(len(windows_named("Skyward")), 1)
        for action in [skyward.FIRE] + [skyward.RIGHT] * 20:
            obs, *_ = env.step(action)
        # Shown no sooner than the game's own time allows (a late frame is never waited for).
        self.assertGreaterEqual(time.monotonic() - start, (env.t - t0) / 1000 - 0.05)
        self.assertIsNone(env.render())
        # The game is the same as unwatched.
        plain = skyward.Env(obs_type="state", handicap=0)
        plain.reset(seed=2)
        for action in [skyward.FIRE] + [skyward.RIGHT] * 20:
            plain_obs, *_ = plain.step(action)
        np.testing.assert_array_equal(obs, plain_obs)
        env.close()
        env.close()  # twice is allowed
        self.assertEqual(windows_named("Skyward"), [])


class Unwatched(unittest.TestCase):
    def test_without_a_display_the_window_is_refused_with_a_reason(self):
        code = ("import skyward\n"
                "env = skyward.Env(render_mode='human')\n"
                "try:\n"
                "    env.reset()\n"
                "except RuntimeError as e:\n"
                "    print(e)\n")
        environ = {k: v for k, v in os.environ.items()
                   if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                             env=environ, timeout=60)
        self.assertTrue(out.stdout.startswith("no display to open the window on"), out.stdout)
        self.assertIn("skip_render_check=True", out.stdout)
        self.assertEqual(out.returncode, 0, out.stderr)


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
