"""The module under Gymnasium's own checker, wrappers and vector environments, and without
Gymnasium at all."""

import os
import pickle
import subprocess
import sys
import unittest
import warnings

import numpy as np

from third_party import NO_GYMNASIUM, gymnasium as gym
import skyward

IDS = {"screen": "Skyward-v0", "rgb": "Skyward-rgb-v0", "state": "Skyward-state-v0"}


def quiet(test, call):
    """Runs call, and fails the test on any warning (Gymnasium's checkers warn, not raise)."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call()
    test.assertEqual([str(w.message) for w in caught], [])
    return result


class offscreen_unless_a_display:
    """The checker makes an environment for every render mode, "human" (a window) among them:
    without a display, SDL's offscreen driver takes the window."""

    def __enter__(self):
        self.saved = os.environ.get("SDL_VIDEODRIVER")
        if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
            os.environ["SDL_VIDEODRIVER"] = "offscreen"

    def __exit__(self, *exc):
        if self.saved is None:
            os.environ.pop("SDL_VIDEODRIVER", None)
        else:
            os.environ["SDL_VIDEODRIVER"] = self.saved


@unittest.skipIf(gym is None, NO_GYMNASIUM)
class Checker(unittest.TestCase):
    def test_the_checker_passes_every_id_with_no_warning(self):
        from gymnasium.utils.env_checker import check_env

        for name in skyward.REGISTERED_IDS:
            with self.subTest(id=name):
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore", DeprecationWarning)  # v0 is out of date
                    env = gym.make(name, handicap=2)
                self.assertIsInstance(env.unwrapped, gym.Env)
                self.assertIsInstance(env.observation_space, gym.spaces.Box)
                self.assertIsInstance(env.action_space, gym.spaces.Discrete)
                self.assertEqual(env.unwrapped.get_action_meanings()[5], "FIRE")
                self.assertEqual(env.metadata["render_fps"], 30)
                with offscreen_unless_a_display():
                    quiet(self, lambda: check_env(env.unwrapped))
        # Made directly, the environment carries its registered id and settings too.
        with offscreen_unless_a_display():
            quiet(self, lambda: check_env(skyward.Env(obs_type="state")))

    def test_the_hard_ids_carry_their_settings_limit_and_threshold(self):
        for name, handicap, warhead in [("Skyward-v1", 3, 4), ("Skyward-rgb-v1", 3, 4),
                                        ("Skyward-state-v1", 3, 4), ("Skyward-Expert-v1", 0, 3),
                                        ("Skyward-Expert-rgb-v1", 0, 3),
                                        ("Skyward-Expert-state-v1", 0, 3)]:
            with self.subTest(id=name):
                spec = gym.spec(name)
                self.assertEqual(spec.max_episode_steps, 10_000)
                self.assertGreater(spec.reward_threshold, 100)
                env = gym.make(name)
                self.assertIsInstance(env, gym.wrappers.TimeLimit)
                settings = env.unwrapped.settings
                self.assertEqual((settings["handicap"], settings["warhead"],
                                  settings["sticky_actions"], settings["game_seeds"]),
                                 (handicap, warhead, 0.25, range(0, 65536)))
                # Every reset seed reaches all the games, not only the clock's 60.
                seeds = {next(e["seed"] for e in env.reset(seed=s)[1]["events"]
                              if e["event"] == "game_start") for s in range(100)}
                self.assertGreater(max(seeds), 60)

    def test_a_limit_of_steps_cuts_the_batch_where_time_limit_cuts_an_env(self):
        for skip in (1, 3):
            with self.subTest(frame_skip=skip):
                ours = gym.make_vec("Skyward-Expert-state-v1", num_envs=2, frame_skip=skip,
                                    vectorization_mode="vector_entry_point", max_episode_steps=30)
                theirs = gym.make_vec("Skyward-Expert-state-v1", num_envs=2, frame_skip=skip,
                                      vectorization_mode="sync", max_episode_steps=30)
                for vec in (ours, theirs):
                    vec.reset(seed=4)
                    cut = [bool(vec.step([0, 0])[3].all()) for _ in range(30)]
                    self.assertEqual(cut, [False] * 29 + [True])
                    vec.close()

    def test_the_batchs_info_is_envs_info_batched(self):
        """The same keys, masks, types and values as gymnasium.vector.SyncVectorEnv gives over
        Env, through episodes that end, in both autoreset modes and in a masked reset."""

        def flat(info, at=""):
            out = {}
            for key, value in info.items():
                if isinstance(value, dict):
                    out.update(flat(value, f"{at}{key}."))
                elif key == "final_obs":
                    out[at + key] = (value.dtype, [None if o is None else o.tolist()
                                                   for o in value])
                else:
                    out[at + key] = (value.dtype, value.tolist())
            return out

        rng = np.random.default_rng(0)
        plan = rng.integers(0, 6, (90, 3))
        for mode in (gym.vector.AutoresetMode.NEXT_STEP, gym.vector.AutoresetMode.SAME_STEP):
            with self.subTest(mode=mode.value):
                settings = {"handicap": 0, "max_frames": 40, "obs_type": "state"}
                ours = skyward.VectorEnv(3, threads=min(2, len(os.sched_getaffinity(0))),
                                         autoreset_mode=mode, **settings)
                theirs = gym.vector.SyncVectorEnv([lambda: skyward.Env(**settings)] * 3,
                                                  autoreset_mode=mode)
                keys = set()
                for call in ([("reset", {"seed": 4})] + [("step", a) for a in plan[:60]]
                             + [("reset", {"options": {"reset_mask": np.array([0, 1, 0], bool)}})]
                             + [("step", a) for a in plan[60:]]):
                    name, arg = call
                    if name == "reset":
                        got, want = ours.reset(**arg)[1], theirs.reset(**arg)[1]
                    else:
                        got, want = ours.step(arg)[4], theirs.step(arg)[4]
                    self.assertEqual(flat(got), flat(want))
                    keys |= set(flat(got))
                self.assertLessEqual({"frame", "score", "cities", "t", "events", "clock"}, keys)
                self.assertIn("stats.victory" if mode.value == "NextStep"
                              else "final_info.stats.victory", keys)
                ours.close()
                theirs.close()

    def test_disabled_autoreset_leaves_each_reset_to_the_caller(self):
        settings = {"obs_type": "state", "handicap": 0, "max_frames": 6,
                    "render_mode": "rgb_array"}
        disabled = gym.vector.AutoresetMode.DISABLED
        ours = skyward.VectorEnv(3, threads=min(2, len(os.sched_getaffinity(0))),
                                 autoreset_mode=disabled, **settings)
        theirs = gym.vector.SyncVectorEnv([lambda: skyward.Env(**settings)] * 3,
                                          autoreset_mode=disabled)
        self.assertEqual(ours.metadata["autoreset_mode"], disabled)
        plan = [([1, 2, 3], None)] * 3 + [([0, 5, 4], None)] * 3 + [(None, [1, 0, 1])]
        plan += [(None, [0, 1, 0])] + [([4, 4, 4], None)] * 6 + [(None, [1, 0, 1])]
        np.testing.assert_array_equal(ours.reset(seed=7)[0], theirs.reset(seed=7)[0])
        for actions, mask in plan:
            for vec in (ours, theirs):
                if mask is not None:
                    out = vec.reset(options={"reset_mask": np.array(mask, bool)})
                else:
                    out = vec.step(actions)
                if vec is ours:
                    got = out
            for a, b in zip(got[:-1], out[:-1]):
                np.testing.assert_array_equal(a, b)
            self.assertEqual(sorted(got[-1]), sorted(out[-1]))
            for a, b in zip(ours.render(), theirs.render()):
                np.testing.assert_array_equal(a, b)
        # Game 1 ended and was not reset: stepping it is refused, and says what to do.
        with self.assertRaisesRegex(RuntimeError, "game 1's episode is over.*reset_mask"):
            ours.step([0, 0, 0])
        self.assertEqual(len(ours.render()), 3)
        self.assertEqual(ours.render()[0].shape, (200, 320, 3))
        self.assertIsNone(skyward.VectorEnv(1, threads=1).render())
        with self.assertRaisesRegex(ValueError, "render_mode 'human'"):
            skyward.VectorEnv(1, threads=1, render_mode="human")

    def test_wrappers_that_keep_observations_get_copies_from_views_and_say_so(self):
        def frames(env, actions):
            out = [env.reset(seed=3)[0]]
            out += [env.step(a)[0] for a in actions]
            return [np.array(o) for o in out]

        actions = [4, 4, 2, 5, 0, 0, 3, 1]
        for name in ("Skyward-v1", "Skyward-state-v1"):
            with self.subTest(id=name):
                want = frames(gym.wrappers.FrameStackObservation(gym.make(name), 4), actions)
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    stacked = gym.wrappers.FrameStackObservation(gym.make(name, copy=False), 4)
                    got = frames(stacked, actions)
                self.assertEqual(len(caught), 1)
                self.assertIn("FrameStackObservation keeps", str(caught[0].message))
                for g, w in zip(got, want):
                    np.testing.assert_array_equal(g, w)
        # A same-step SyncVectorEnv keeps each episode's last observation aside.
        settings = {"obs_type": "state", "handicap": 0, "max_frames": 20}
        same = gym.vector.AutoresetMode.SAME_STEP
        want = gym.vector.SyncVectorEnv([lambda: skyward.Env(**settings)] * 2, autoreset_mode=same)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            got = gym.vector.SyncVectorEnv([lambda: skyward.Env(copy=False, **settings)] * 2,
                                           autoreset_mode=same)
        self.assertEqual(len(caught), 1)
        self.assertIn("same-step mode", str(caught[0].message))
        got.reset(seed=2)
        want.reset(seed=2)
        for _ in range(20):
            g, w = got.step([1, 2])[4], want.step([1, 2])[4]
        self.assertTrue(g["_final_obs"].all())
        for a, b in zip(g["final_obs"], w["final_obs"]):
            np.testing.assert_array_equal(a, b)
        # Wrappers that keep nothing leave the views alone, and say nothing.
        for wrap in (lambda e: gym.wrappers.RecordEpisodeStatistics(e),
                     lambda e: gym.vector.SyncVectorEnv([lambda: e])):
            env = quiet(self, lambda: wrap(gym.make("Skyward-v1", copy=False)))
            obs = env.reset(seed=0)[0]
            self.assertEqual(obs.flags.writeable, isinstance(env, gym.vector.VectorEnv))
            self.assertFalse(env.unwrapped.settings["copy"] if hasattr(env.unwrapped, "settings")
                             else env.envs[0].unwrapped.settings["copy"])

    def test_gymnasiums_image_wrappers_take_the_rgb_and_grayscale_observations(self):
        rgb = gym.wrappers.GrayscaleObservation(gym.make("Skyward-rgb-v1"))
        gray = gym.make("Skyward-v1", obs_type="grayscale")
        self.assertEqual(gray.observation_space, rgb.observation_space)
        np.testing.assert_array_equal(gray.reset(seed=1)[0], rgb.reset(seed=1)[0])
        for a in [5, 0, 0, 0, 1, 4, 4, 5] * 3:
            np.testing.assert_array_equal(gray.step(a)[0], rgb.step(a)[0])
        try:
            import cv2  # noqa: F401  (ResizeObservation's)
        except ImportError:
            self.skipTest("ResizeObservation needs OpenCV (Debian's python3-opencv)")
        for obs_type, shape in [("rgb", (84, 84, 3)), ("grayscale", (84, 84))]:
            with self.subTest(obs_type=obs_type):
                env = gym.wrappers.ResizeObservation(
                    gym.make("Skyward-v1", obs_type=obs_type), (84, 84))
                obs, _ = env.reset(seed=0)
                self.assertEqual(obs.shape, shape)
                self.assertTrue(env.observation_space.contains(env.step(5)[0]))
        # Gymnasium's vector forms, over the module's own batch.
        from gymnasium.wrappers import vector as batched

        gray = batched.GrayscaleObservation(skyward.VectorEnv(2, threads=1, obs_type="rgb"))
        ours = skyward.VectorEnv(2, threads=1, obs_type="grayscale", copy=False)
        np.testing.assert_array_equal(gray.reset(seed=0)[0], ours.reset(seed=0)[0])
        small = batched.ResizeObservation(ours, (84, 84))
        self.assertEqual(small.reset(seed=0)[0].shape, (2, 84, 84))
        # The screen holds colour numbers 0 to 3, not brightness: refused for its bounds.
        with self.assertRaisesRegex(ValueError, "0 to 255"):
            gym.wrappers.ResizeObservation(gym.make("Skyward-v1"), (84, 84))

    def test_the_passive_checker_stays_quiet_over_whole_episodes(self):
        env = gym.make("Skyward-state-v0", handicap=0, render_mode="rgb_array")
        env.action_space.seed(1)

        def episodes():
            for seed in range(2):
                env.reset(seed=seed)
                done = False
                while not done:
                    _, _, terminated, truncated, info = env.step(env.action_space.sample())
                    done = terminated or truncated
                self.assertIn("stats", info)
                self.assertEqual(env.render().shape, (200, 320, 3))

        quiet(self, episodes)

    def test_stacked_frames_are_the_frames_that_were_seen(self):
        env = gym.wrappers.FrameStackObservation(gym.make("Skyward-v0", handicap=1), 4)
        plain = skyward.Env(handicap=1)
        env.reset(seed=3)
        frames = [plain.reset(seed=3)[0]] * 4
        for action in [4, 4, 2, 5, 0, 0, 3, 1]:
            stacked, *_ = env.step(action)
            frames = frames[1:] + [plain.step(action)[0]]
            self.assertEqual([bool(np.array_equal(a, b)) for a, b in zip(stacked, frames)],
                             [True] * 4)
            self.assertFalse(np.array_equal(frames[0], frames[-1]) and action == 5)

    def test_episode_statistics_and_gymnasiums_vector_environments(self):
        env = gym.wrappers.RecordEpisodeStatistics(gym.make("Skyward-state-v0", handicap=0))
        env.reset(seed=0)
        total, done = 0.0, False
        while not done:
            _, reward, terminated, truncated, info = env.step(0)
            total += reward
            done = terminated or truncated
        self.assertEqual(info["episode"]["r"], total)
        self.assertEqual(info["episode"]["l"], info["stats"]["frames"])

        rng = np.random.default_rng(0)
        plan = rng.integers(0, 6, (120, 2))
        ours = skyward.VectorEnv(2, threads=min(2, len(os.sched_getaffinity(0))), obs_type="state",
                                 handicap=0, max_frames=50)
        theirs = [
            gym.vector.SyncVectorEnv(
                [lambda: gym.make("Skyward-state-v0", handicap=0, max_frames=50)] * 2),
            gym.vector.AsyncVectorEnv(
                [lambda: gym.make("Skyward-state-v0", handicap=0, max_frames=50)] * 2),
        ]
        want = [ours.reset(seed=9)[0]] + [ours.step(a)[:4] for a in plan]
        for vec in theirs:
            with self.subTest(vec=type(vec).__name__):
                got = [vec.reset(seed=9)[0]] + [vec.step(a)[:4] for a in plan]
                np.testing.assert_array_equal(got[0], want[0])
                for g, w in zip(got[1:], want[1:]):
                    for a, b in zip(g, w):
                        np.testing.assert_array_equal(a, b)
                vec.close()

    def test_make_vec_gives_the_modules_own_vector_environment(self):
        vec = gym.make_vec("Skyward-state-v0", num_envs=3, vectorization_mode="vector_entry_point",
                           handicap=2)
        self.assertIsInstance(vec, skyward.VectorEnv)
        self.assertEqual(vec.metadata["autoreset_mode"], gym.vector.AutoresetMode.NEXT_STEP)
        self.assertEqual(vec.observation_space, gym.vector.utils.batch_space(
            vec.single_observation_space, 3))
        self.assertEqual(vec.action_space, gym.spaces.MultiDiscrete([6, 6, 6]))
        obs, info = vec.reset(seed=1)
        self.assertTrue(vec.observation_space.contains(obs))
        obs, *_ = vec.step(vec.action_space.sample())
        self.assertTrue(vec.observation_space.contains(obs))
        vec.close()
        self.assertTrue(vec.closed)

    def test_a_made_environment_pickles(self):
        env = gym.make("Skyward-state-v0", handicap=2)
        env.reset(seed=5)
        env.step(3)
        copy = pickle.loads(pickle.dumps(env.unwrapped))
        np.testing.assert_array_equal(copy.step(1)[0], env.step(1)[0])


class WithoutGymnasium(unittest.TestCase):
    def test_the_module_works_alone(self):
        code = (
            "import sys; sys.modules['gymnasium'] = None\n"
            "import skyward\n"
            "env = skyward.Env(obs_type='state')\n"
            "obs, info = env.reset(seed=0)\n"
            "assert env.observation_space.contains(obs)\n"
            "assert type(env).__mro__[1].__module__ == 'skyward._core'\n"
            "vec = skyward.VectorEnv(2, threads=1)\n"
            "vec.reset(seed=0)\n"
            "vec.step(vec.action_space.sample())\n"
            "print(type(env.action_space).__module__)\n"
        )
        out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True,
                             text=True, env=dict(os.environ)).stdout
        self.assertEqual(out.strip(), "skyward")


if __name__ == "__main__":
    unittest.main()
