"""Skyward, the missile-defence game, as an environment for agents.

    env = skyward.Env(handicap=3, warhead=4, obs_type="state",
                      game_seeds=skyward.TRAIN_GAME_SEEDS)
    obs, info = env.reset(seed=0)
    obs, reward, terminated, truncated, info = env.step(skyward.FIRE)

With Gymnasium importable, Env and VectorEnv are Gymnasium's own kinds (gymnasium.Env and
gymnasium.vector.VectorEnv, with Gymnasium's spaces), and the ids of REGISTERED_IDS are
registered for gymnasium.make and gymnasium.make_vec: Skyward-v1, Skyward-rgb-v1 and
Skyward-state-v1 (handicap 3, warhead 4), Skyward-Expert-v1, Skyward-Expert-rgb-v1 and
Skyward-Expert-state-v1 (handicap 0, warhead 3), all with sticky actions, and the first ids,
Skyward-v0, Skyward-rgb-v0 and Skyward-state-v0. Without it the module works alone, with spaces
of its own of the same shape.

Learn on the games of TRAIN_GAME_SEEDS (game_seeds=TRAIN_GAME_SEEDS, whatever the id's own
range) and report on those of TEST_GAME_SEEDS (reset(options={"game_seed": k})), which such an
environment never plays.

Observations: "screen", 200 x 320 colour numbers 0 to 3 (uint8); "rgb", 200 x 320 x 3 (uint8);
"state", STATE_SIZE float32 numbers (see Env.state_vector); "grayscale", 200 x 320 brightness
0 to 255 (uint8) of the rgb picture, as gymnasium.wrappers.GrayscaleObservation makes it. Each
is the caller's own array; copy=False gives a read-only view instead, which changes as the game
goes on. Actions: 0 no key, 1 up, 2 down, 3 left, 4 right, 5 fire.
"""

import dataclasses as _dataclasses
import os as _os
import sys as _sys
import time as _time
import warnings as _warnings

import numpy as _np

from . import _core
from ._core import ACTIONS, DEFAULT_FONT, STATE_BOUND, STATE_SIZE, __version__

try:
    import gymnasium as _gym
    from gymnasium import spaces as _spaces
    from gymnasium.vector import AutoresetMode as _AutoresetMode
    from gymnasium.vector.utils import batch_space as _batch_space
except ImportError:
    _gym = None

NOOP, UP, DOWN, LEFT, RIGHT, FIRE = range(6)
OBS_TYPES = ("screen", "rgb", "state", "grayscale")
_IDS = {"screen": "Skyward-v0", "rgb": "Skyward-rgb-v0", "state": "Skyward-state-v0"}
_MEANINGS = ["NOOP", "UP", "DOWN", "LEFT", "RIGHT", "FIRE"]

if _gym is not None:
    Discrete, Box, MultiDiscrete = _spaces.Discrete, _spaces.Box, _spaces.MultiDiscrete
    _EnvBase, _VectorBase = _gym.Env, _gym.vector.VectorEnv
else:

    class Discrete:
        """The actions 0 to n - 1."""

        def __init__(self, n, seed=None):
            self.n = n
            self.shape = ()
            self.dtype = _np.dtype(_np.int64)
            self._rng = _np.random.default_rng(seed)

        def sample(self):
            return _np.int64(self._rng.integers(self.n))

        def seed(self, seed=None):
            self._rng = _np.random.default_rng(seed)

        def contains(self, x):
            return (isinstance(x, (int, _np.integer)) and not isinstance(x, bool)
                    and 0 <= int(x) < self.n)

        def __repr__(self):
            return f"Discrete({self.n})"

    class MultiDiscrete:
        """An action 0 to n - 1 for each of several games."""

        def __init__(self, nvec, seed=None):
            self.nvec = _np.asarray(nvec, dtype=_np.int64)
            self.shape = self.nvec.shape
            self.dtype = _np.dtype(_np.int64)
            self._rng = _np.random.default_rng(seed)

        def sample(self):
            return self._rng.integers(self.nvec)

        def seed(self, seed=None):
            self._rng = _np.random.default_rng(seed)

        def contains(self, x):
            x = _np.asarray(x)
            return (x.shape == self.shape and x.dtype.kind in "iu"
                    and bool(((x >= 0) & (x < self.nvec)).all()))

        def __repr__(self):
            return f"MultiDiscrete({self.nvec})"

    class Box:
        """Arrays of a shape and type, each value between low and high."""

        def __init__(self, low, high, shape, dtype):
            self.low = low
            self.high = high
            self.shape = tuple(shape)
            self.dtype = _np.dtype(dtype)

        def contains(self, x):
            x = _np.asarray(x)
            return x.shape == self.shape and x.dtype == self.dtype and bool(
                ((x >= self.low) & (x <= self.high)).all()
            )

        def __repr__(self):
            return f"Box({self.low}, {self.high}, {self.shape}, {self.dtype})"

    class _EnvBase:
        spec = None

        @property
        def unwrapped(self):
            return self

        def __enter__(self):
            return self

        def __exit__(self, *exc):
            self.close()
            return False

    class _VectorBase:
        spec = None
        closed = False

        def close(self):
            if not self.closed:
                self.close_extras()
                self.closed = True

        def __enter__(self):
            return self

        def __exit__(self, *exc):
            self.close()
            return False

    def _batch_space(space, n):
        if isinstance(space, Discrete):
            return MultiDiscrete([space.n] * n)
        return Box(space.low, space.high, (n, *space.shape), space.dtype)


def observation_space(obs_type):
    """The space of one observation of the type."""
    if obs_type == "screen":
        return Box(0, 3, (200, 320), _np.uint8)
    if obs_type == "rgb":
        return Box(0, 255, (200, 320, 3), _np.uint8)
    if obs_type == "state":
        return Box(-STATE_BOUND, STATE_BOUND, (STATE_SIZE,), _np.float32)
    if obs_type == "grayscale":
        return Box(0, 255, (200, 320), _np.uint8)
    raise ValueError(f"obs_type {obs_type!r} is not one of {', '.join(OBS_TYPES)}")


def _options_of(options, allowed):
    if options is None:
        return {}
    if not isinstance(options, dict):
        raise TypeError(f"options must be a dict, not {type(options).__name__}")
    unknown = sorted(set(options) - set(allowed))
    if unknown:
        raise ValueError(f"unknown reset options {unknown}: the options are {sorted(allowed)}")
    return options


# The honest split: learn on the games of one range, report on the games of the other. An
# environment of game_seeds=TRAIN_GAME_SEEDS never plays one of the second, nor does one of the
# clock's 60 games (0 to 59); the v1 ids' own range is all 65536.
TRAIN_GAME_SEEDS = range(0, 49152)
TEST_GAME_SEEDS = range(49152, 65536)


def _seed_range_of(game_seeds):
    """(start, stop) of a range of game seeds given as a range or a pair; None for None."""
    if game_seeds is None:
        return None
    if isinstance(game_seeds, range):
        if game_seeds.step != 1:
            raise ValueError(f"game_seeds {game_seeds!r} must be a range of step 1")
        pair = (game_seeds.start, game_seeds.stop)
    else:
        try:
            pair = tuple(game_seeds)
        except TypeError:
            raise TypeError("game_seeds must be None, a range or a pair (start, stop), not "
                            f"{_core._kind(game_seeds)}") from None
        if len(pair) != 2:
            raise ValueError(f"game_seeds must be a range or a pair (start, stop), not {pair!r}")
        pair = tuple(_core._integer(v, "game_seeds") for v in pair)
    start, stop = pair
    if not 0 <= start < stop <= 65536:
        raise ValueError(f"game_seeds range({start}, {stop}) must be a range of at least one "
                         "seed within 0 to 65535")
    return start, stop


def _frames_of(max_frames, max_episode_steps, frame_skip):
    """max_frames, or fewer: the frames of max_episode_steps steps (as Gymnasium's TimeLimit would
    cut the episode at that step)."""
    if max_episode_steps is None:
        return max_frames
    steps = _core._integer(max_episode_steps, "max_episode_steps")
    if steps < 1:
        raise ValueError(f"max_episode_steps {steps} must be 1 or more")
    skip = _core._integer(frame_skip, "frame_skip")
    return min(_core._integer(max_frames, "max_frames"), steps * max(skip, 1))


def _font_of(font):
    """None (the default font) or the path of a font file, as a str."""
    return None if font is None else _os.fspath(font)


def _keeper_of_observations(owner):
    """Whether a Gymnasium object holds on to the observations it is given beyond the step (a
    view of copy=False would change under it): stacks and delays of frames, and the final
    observation kept aside by a same-step vector environment."""
    wrappers = _gym.wrappers
    if isinstance(owner, (wrappers.FrameStackObservation, wrappers.DelayObservation)):
        return True
    return (isinstance(owner, _gym.vector.SyncVectorEnv)
            and getattr(owner, "autoreset_mode", None) == _AutoresetMode.SAME_STEP)


def _copies_for_a_keeper(env):
    """Called as the observation space of an Env of views is read: when a Gymnasium object that
    keeps observations is reading it (as it does while it is made), the Env (and, for a vector
    environment, each of its Envs of views) gives copies from then on, and a warning says so.
    Returns whether it did."""
    frame = _sys._getframe(2)
    for _ in range(12):
        if frame is None:
            return False
        owner = frame.f_locals.get("self")
        if owner is not None and owner is not env and _keeper_of_observations(owner):
            break
        frame = frame.f_back
    else:
        return False
    games = [e.unwrapped for e in getattr(owner, "envs", [])] or [env]
    for game in games:
        if isinstance(game, Env) and game._views:
            game._start_copying()
            game._views = False
    env._start_copying()
    what = ("SyncVectorEnv in same-step mode keeps each episode's last observation"
            if isinstance(owner, _gym.vector.SyncVectorEnv)
            else f"{type(owner).__name__} keeps the observations it is given")
    _warnings.warn(f"{what}, and those of "
                   "skyward.Env(copy=False) are views that change as the game goes on: the Env "
                   "gives copies from now on (make it with copy=True to be rid of this warning)",
                   stacklevel=4)
    return True


def _rebuild_env(cls, settings, render_mode, state, np_random):
    font = settings.get("font")
    if font is not None and font != DEFAULT_FONT and not _os.path.exists(font):
        raise FileNotFoundError(f"the pickled Env's font {font!r} is not on this machine: make "
                                "an Env with a font that is, and move the game with "
                                "clone_state() and restore_state()")
    env = cls(render_mode=render_mode, **settings)
    if state is not None:
        env.restore_state(state)
    if np_random is not None:
        env._np_random = np_random
    return env


class Env(_core.Env, _EnvBase):
    """One game of Skyward, a frame of the battle per step (frame_skip frames with it).

    Settings: handicap (-32768 to 32767, the enemy's slowness), warhead (1 to 9, the burst's
    size), frame_skip, sticky_actions (the chance a frame repeats the last frame's key),
    max_frames (frames of battle before the episode is truncated), font (None, the default font
    DEFAULT_FONT, or the path of a PSF font of 8x8 glyphs), obs_type ("screen", "rgb",
    "state", "grayscale"), copy (False: observations are read-only views that change with the
    game; a Gymnasium wrapper that keeps observations gets copies, with a warning),
    city_penalty (taken from the reward for each city lost), render_mode (None, "rgb_array", or
    "human": every reset and step shows the game in a window, at the pace it runs on the machine,
    and render() returns None; closing the window stops the showing, not the game; it needs a
    display), game_seeds (None: a reset's game comes from the clock's seconds, 60 games; a range,
    or a pair (start, stop), within 0 to 65536: each reset without options["game_seed"] draws
    its game from it, TRAIN_GAME_SEEDS for learning, TEST_GAME_SEEDS for reporting),
    max_episode_steps (at most max_frames: the episode is truncated at that step, as
    Gymnasium's TimeLimit would).
    """

    metadata = {"render_modes": ["human", "rgb_array"], "render_fps": 30}

    def __init__(self, handicap=3, warhead=4, frame_skip=1, sticky_actions=0.0,
                 max_frames=100_000, font=None, obs_type="screen", copy=True,
                 city_penalty=0.0, render_mode=None, game_seeds=None, max_episode_steps=None):
        if render_mode not in (None, "rgb_array", "human"):
            raise ValueError(f"render_mode {render_mode!r} is not None, 'rgb_array' or 'human'")
        space = observation_space(obs_type)
        max_frames = _frames_of(max_frames, max_episode_steps, frame_skip)
        _core.Env.__init__(self, handicap=handicap, warhead=warhead, frame_skip=frame_skip,
                           sticky_actions=sticky_actions, max_frames=max_frames,
                           font=_font_of(font), obs_type=obs_type, copy=copy,
                           city_penalty=city_penalty, game_seeds=_seed_range_of(game_seeds))
        self.render_mode = render_mode
        self._viewer = None
        self._views = not copy and _gym is not None
        if render_mode == "human":
            try:
                from . import _viewer  # SDL and the display libraries load with it, only here
            except ImportError as e:
                raise RuntimeError("render_mode 'human' needs the watching window, which this "
                                   "build of skyward lacks (it is built where SDL2 is found: "
                                   "Debian's libsdl2-dev)") from e
            self._viewer_module = _viewer
            self.step = self._step_shown  # the plain step stays as fast as it is
        self.action_space = Discrete(len(ACTIONS))
        self.observation_space = space
        if _gym is not None:
            # The registered id with these settings (gymnasium.make puts its own over it).
            self.spec = _dataclasses.replace(_gym.spec(_IDS.get(obs_type, _IDS["screen"])), kwargs=self.settings)

    @property
    def observation_space(self):
        if self._views:
            self._views = not _copies_for_a_keeper(self)
        return self._observation_space

    @observation_space.setter
    def observation_space(self, space):
        self._observation_space = space

    def reset(self, *, seed=None, options=None):
        """A new episode. The seed picks the time of day the run starts at, and the game seeds its
        salvo from that time's seconds: 60 different games. options={"game_seed": k} (0 to
        65535) sets the game's generator instead, as the seconds k would for k < 60."""
        options = _options_of(options, ("game_seed",))
        if seed is not None:
            seed = _core._integer(seed, "seed")
        result = self._reset(seed, options.get("game_seed"))
        if _gym is not None:
            _gym.Env.reset(self, seed=seed)
        if self.render_mode == "human":
            self._watch = None  # a new episode sets the pace afresh
            self._show()
        return result

    def render(self):
        """The picture as the player sees it (200 x 320 x 3) in render_mode "rgb_array"; in
        "human", the window shows it (it does at every step anyway) and this returns None."""
        if self.render_mode == "rgb_array":
            return self.rgb()
        if self.render_mode == "human":
            self._show(pace=False)
        return None

    def _step_shown(self, action):
        result = _core.Env.step(self, action)
        self._show()
        return result

    def _show(self, pace=True):
        """Shows the frame in the window when real time reaches the frame's virtual time since the
        episode began (a run that falls behind takes up the pace from where it is)."""
        if self._viewer is None:
            try:
                self._viewer = self._viewer_module.Viewer("Skyward")
            except RuntimeError as e:
                if not str(e).startswith("no display"):
                    raise
                raise RuntimeError(f"{e}: render_mode 'human' needs a display (DISPLAY or "
                                   "WAYLAND_DISPLAY); Gymnasium's check_env tries every render "
                                   "mode, so without one pass it skip_render_check=True, or set "
                                   "SDL_VIDEODRIVER=offscreen for a window that nobody "
                                   "sees") from None
        if not self._viewer.open:
            return
        now, t = _time.monotonic(), self.t / 1000
        watch = getattr(self, "_watch", None)
        if pace and watch is not None:
            due = watch[0] + (t - watch[1])
            if due > now:
                _time.sleep(due - now)
            elif now - due > 0.25:
                self._watch = (now, t)
        else:
            self._watch = (now, t)
        self._viewer.show(self.rgb())

    def close(self):
        """Closes the window of render_mode "human"; the game goes with the environment."""
        viewer, self._viewer = getattr(self, "_viewer", None), None
        if viewer is not None:
            viewer.close()

    def get_action_meanings(self):
        return list(_MEANINGS)

    def __reduce__(self):
        try:
            state = self.clone_state()
        except RuntimeError:  # not reset yet
            state = None
        np_random = self.__dict__.get("_np_random")
        return (_rebuild_env, (type(self), self.settings, self.render_mode, state, np_random))

    def __repr__(self):
        return f"skyward.Env({', '.join(f'{k}={v!r}' for k, v in self.settings.items())})"


def _autoreset_of(mode):
    names = {"next_step": "next_step", "NextStep": "next_step", "same_step": "same_step",
             "SameStep": "same_step", "disabled": "disabled", "Disabled": "disabled"}
    value = getattr(mode, "value", mode)
    if value not in names:
        raise ValueError(f"autoreset_mode {mode!r} is not next_step, same_step or disabled")
    return names[value]


class VectorEnv(_VectorBase):
    """num_envs games stepped on a pool of C++ threads, outside the interpreter lock.

    step(actions) steps every game; send(actions, env_ids) and recv() let each game go on as soon
    as it is done, recv() giving back the first batch_size games to finish. threads: at most the
    machine's (default: one a game, up to the machine's). autoreset_mode "next_step" (the step
    after an episode's end resets it), "same_step" (the ending step resets it; the last
    observation is in info["final_obs"]) or "disabled" (only reset(options={"reset_mask": m})
    resets a game; stepping one whose episode ended is refused); Gymnasium's AutoresetMode
    values too. render_mode None or "rgb_array" (render() gives every game's picture). info has
    the keys of Env's info, batched as gymnasium.vector.SyncVectorEnv batches them. The other
    settings are those of Env.
    """

    metadata = {"render_modes": ["rgb_array"], "autoreset_mode": "next_step", "render_fps": 30}

    def __init__(self, num_envs, threads=None, handicap=3, warhead=4, frame_skip=1,
                 sticky_actions=0.0, max_frames=100_000, font=None, obs_type="screen",
                 copy=True, city_penalty=0.0, autoreset_mode="next_step", batch_size=None,
                 render_mode=None, game_seeds=None, max_episode_steps=None):
        if render_mode not in (None, "rgb_array"):
            raise ValueError(f"render_mode {render_mode!r} is not None or 'rgb_array' (a window "
                             "for many games is Env's, one game at a time)")
        mode = _autoreset_of(autoreset_mode)
        space = observation_space(obs_type)
        if isinstance(num_envs, bool) or not isinstance(num_envs, (int, _np.integer)):
            raise TypeError(f"num_envs must be an int, not {type(num_envs).__name__}")
        if batch_size is not None and not 1 <= batch_size <= num_envs:
            raise ValueError(f"batch_size {batch_size} must be 1 to num_envs ({num_envs})")
        self._core = _core.VectorEnv(int(num_envs), threads, handicap=handicap, warhead=warhead,
                                     frame_skip=frame_skip, sticky_actions=sticky_actions,
                                     max_frames=_frames_of(max_frames, max_episode_steps,
                                                           frame_skip), font=_font_of(font), obs_type=obs_type,
                                     copy=copy, city_penalty=city_penalty, autoreset_mode=mode,
                                     game_seeds=_seed_range_of(game_seeds))
        self.num_envs = int(num_envs)
        self.batch_size = batch_size or self.num_envs
        self.render_mode = render_mode
        self.metadata = dict(self.metadata)
        if _gym is not None:
            self.metadata["autoreset_mode"] = {"next_step": _AutoresetMode.NEXT_STEP,
                                               "same_step": _AutoresetMode.SAME_STEP,
                                               "disabled": _AutoresetMode.DISABLED}[mode]
        else:
            self.metadata["autoreset_mode"] = mode
        self.single_action_space = Discrete(len(ACTIONS))
        self.action_space = _batch_space(self.single_action_space, self.num_envs)
        self.single_observation_space = space
        self.observation_space = _batch_space(space, self.num_envs)

    @property
    def threads(self):
        return self._core.threads

    def reset(self, *, seed=None, options=None):
        """Resets every game (or those of options["reset_mask"]). seed: None, an int (game i
        from seed + i) or a list of one seed (or None) a game; options["game_seed"]: an int k
        (game i gets (k + i) % 65536) or a list."""
        options = _options_of(options, ("game_seed", "reset_mask"))
        ids = None
        count = self.num_envs
        mask = options.get("reset_mask")
        if mask is not None:
            mask = _np.asarray(mask)
            if mask.dtype != _np.bool_ or mask.shape != (self.num_envs,):
                raise ValueError(f"reset_mask must be {self.num_envs} booleans")
            ids = [int(i) for i in _np.flatnonzero(mask)]
            if not ids:
                raise ValueError("reset_mask resets no game")
            count = len(ids)
        seeds, first = self._per_game(seed, count, "seed", 2**64)
        game_seeds, _ = self._per_game(options.get("game_seed"), count, "game_seed", 65536)
        result = self._core.reset(seeds, game_seeds, ids)
        if _gym is not None and first is not None:
            _VectorBase.reset(self, seed=first)
        return result

    @staticmethod
    def _per_game(value, count, what, wrap):
        """The value of each game (None: none given), and the int a single value was."""
        if value is None:
            return None, None
        if isinstance(value, (list, tuple)) or (isinstance(value, _np.ndarray) and value.ndim == 1):
            # Each item is checked as Env checks one; an array's type is seen at once.
            if isinstance(value, _np.ndarray) and value.dtype.kind not in "iuO":
                raise TypeError(f"{what} must list integers, not {_core._kind(value)}")
            if len(value) != count:
                raise ValueError(f"{what} lists {len(value)} values for {count} games")
            return list(value), None
        try:
            first = _core._integer(value, what)
        except TypeError:
            raise TypeError(f"{what} must be an int or a list of one a game, not "
                            f"{_core._kind(value)}") from None
        if not 0 <= first < wrap:
            raise ValueError(f"{what} {first} is not one of 0 to {wrap - 1}")
        return [(first + i) % wrap for i in range(count)], first

    def step(self, actions):
        """One step of every game: actions holds an integer 0 to 5 for each."""
        return self._core.step(actions)

    def send(self, actions, env_ids=None):
        """Hands the games env_ids (all when None) their actions; they start at once."""
        self._core.send(actions, env_ids)

    def recv(self):
        """The first batch_size games to finish (fewer when fewer were sent): their
        observations, rewards, terminations, truncations and info, info["env_id"] naming them."""
        return self._core.recv(min(self.batch_size, self.num_envs))

    def state(self):
        """The game's own record (Env.state) for every game."""
        return self._core.state()

    def render(self):
        """In render_mode "rgb_array", the picture of each game as the player sees it, a tuple
        of num_envs arrays of 200 x 320 x 3 (as gymnasium.vector.SyncVectorEnv gives them);
        otherwise None."""
        if self.render_mode != "rgb_array":
            return None
        return self._core.rgb()

    def close_extras(self, **kwargs):
        self._core.close()

    def __repr__(self):
        return f"skyward.VectorEnv({self.num_envs}, threads={self._core.threads if not self._core.closed else None})"



def _registered_ids():
    """The ids registered with Gymnasium, each with its spec's kwargs, max_episode_steps and
    reward_threshold.

    v0 (Skyward-v0, Skyward-rgb-v0, Skyward-state-v0): the first ids, kept as they were: the
    Env's defaults (handicap 3, warhead 4, no sticky actions), the 60 games of the clock's
    seconds, truncation only by max_frames.

    v1: each of the game's own difficulties, with sticky actions on (a quarter of the frames
    repeat the last frame's key, as arcade benchmarks have it), every reset seed reaching all
    65536 games, and Gymnasium's TimeLimit at 10000 steps (the longest game seen at handicap 3
    is 2140 frames). Skyward-*-v1: handicap 3, warhead 4, the game's defaults. Skyward-Expert-*-v1:
    handicap 0, warhead 3 (the enemy moves in every frame, and the burst is smaller).
    reward_threshold is the greedy example's mean score on unseen games of the id.
    """
    ids = {}
    for obs, name in _IDS.items():
        ids[name] = {"kwargs": {"obs_type": obs}, "max_episode_steps": None,
                     "reward_threshold": 120.0}
    for level, handicap, warhead, threshold in (("", 3, 4, 120.0), ("Expert-", 0, 3, 130.0)):
        for obs, suffix in (("screen", ""), ("rgb", "rgb-"), ("state", "state-")):
            ids[f"Skyward-{level}{suffix}v1"] = {
                "kwargs": {"obs_type": obs, "handicap": handicap, "warhead": warhead,
                           "sticky_actions": 0.25, "game_seeds": [0, 65536]},
                "max_episode_steps": 10_000, "reward_threshold": threshold}
    return ids


REGISTERED_IDS = _registered_ids()

if _gym is not None:
    for _id, _entry in REGISTERED_IDS.items():
        if _id not in _gym.registry:
            _gym.register(id=_id, entry_point="skyward:Env", vector_entry_point="skyward:VectorEnv",
                          kwargs=_entry["kwargs"], max_episode_steps=_entry["max_episode_steps"],
                          reward_threshold=_entry["reward_threshold"])

__all__ = [
    "ACTIONS", "DEFAULT_FONT", "STATE_SIZE", "STATE_BOUND", "OBS_TYPES", "Env", "VectorEnv",
    "REGISTERED_IDS", "TRAIN_GAME_SEEDS", "TEST_GAME_SEEDS",
    "Discrete", "Box", "MultiDiscrete", "observation_space",
    "NOOP", "UP", "DOWN", "LEFT", "RIGHT", "FIRE", "__version__",
]
