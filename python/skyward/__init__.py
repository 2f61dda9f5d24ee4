"""Skyward, the missile-defence game, as an environment for agents.

    env = skyward.Env(handicap=3, warhead=4)
    obs, info = env.reset(seed=0)
    obs, reward, terminated, truncated, info = env.step(skyward.FIRE)

The interface follows the conventions of Gymnasium without depending on it. The observation is
the 200 x 320 graphics screen as colour numbers 0 to 3, shared with the game's screen (read only;
copy it to keep it). Actions: 0 no key, 1 up, 2 down, 3 left, 4 right, 5 fire.
"""

import os as _os
import sys as _sys

try:
    import numpy as _np
except ImportError:
    # The module is built with Debian's numpy; another interpreter of the same version (one
    # that stands first on the PATH, say) may take it from there.
    _debian = "/usr/lib/python3/dist-packages"
    if not _os.path.isdir(_os.path.join(_debian, "numpy")):
        raise ImportError(
            "skyward needs numpy: run it with /usr/bin/python3, or install numpy"
        ) from None
    _sys.path.append(_debian)
    import numpy as _np

try:
    from ._core import ACTIONS, DEFAULT_FONT, Env, VectorEnv, __version__
except ImportError as e:
    raise ImportError(
        f"skyward's compiled part does not load into Python {_sys.version.split()[0]} "
        f"({_sys.executable}): it is built for Debian's /usr/bin/python3; run it with that ({e})"
    ) from e

NOOP, UP, DOWN, LEFT, RIGHT, FIRE = range(6)


class Discrete:
    """The actions 0 to n - 1."""

    def __init__(self, n):
        self.n = n
        self.shape = ()
        self.dtype = _np.dtype(_np.int64)
        self._rng = _np.random.default_rng()

    def sample(self):
        return int(self._rng.integers(self.n))

    def seed(self, seed=None):
        self._rng = _np.random.default_rng(seed)

    def contains(self, x):
        return isinstance(x, (int, _np.integer)) and 0 <= int(x) < self.n

    def __repr__(self):
        return f"Discrete({self.n})"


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


def _own(name, make):
    """A space of each environment's own, made when first asked for (its sampler is its own)."""

    def get(self):
        if name not in self.__dict__:
            self.__dict__[name] = make()
        return self.__dict__[name]

    return property(get)


Env.action_space = _own("_action_space", lambda: Discrete(len(ACTIONS)))
Env.observation_space = _own("_observation_space", lambda: Box(0, 3, (200, 320), _np.uint8))
Env.metadata = {"render_modes": ["rgb_array"]}
Env.render = Env.rgb
Env.__enter__ = lambda self: self
Env.__exit__ = lambda self, *exc: self.close()

VectorEnv.single_action_space = Discrete(len(ACTIONS))
VectorEnv.single_observation_space = Box(0, 3, (200, 320), _np.uint8)

__all__ = [
    "ACTIONS", "DEFAULT_FONT", "Env", "VectorEnv", "Discrete", "Box",
    "NOOP", "UP", "DOWN", "LEFT", "RIGHT", "FIRE", "__version__",
]
