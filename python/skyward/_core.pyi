"""The compiled part of skyward: what an editor and a type checker see of it.

skyward.Env and skyward.VectorEnv are the classes to use; they build on these.
"""

from typing import Any, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

ACTIONS: tuple[str, ...]
DEFAULT_FONT: str
STATE_SIZE: int
STATE_BOUND: float
__version__: str

Integer = Union[int, np.integer[Any]]
Info = dict[str, Any]
SeedRange = Optional[tuple[int, int]]

def bytes_per_game(obs_type: str) -> int:
    """The memory a game of a VectorEnv takes, about, in bytes."""

class Env:
    """One game of Skyward, a frame of the battle per step."""

    def __init__(
        self,
        handicap: int = 3,
        warhead: int = 4,
        frame_skip: int = 1,
        sticky_actions: float = 0.0,
        max_frames: int = 100_000,
        font: Optional[str] = None,
        obs_type: str = "screen",
        copy: bool = True,
        city_penalty: float = 0.0,
        game_seeds: SeedRange = None,
    ) -> None: ...
    def _reset(self, seed: Optional[Integer] = None, game_seed: Optional[Integer] = None
               ) -> tuple[npt.NDArray[Any], Info]: ...
    def step(self, action: Integer) -> tuple[npt.NDArray[Any], float, bool, bool, Info]:
        """One step: the action's key (0 no key, 1 up, 2 down, 3 left, 4 right, 5 fire) in each
        of frame_skip frames. Returns (observation, reward, terminated, truncated, info)."""
    def observation(self) -> npt.NDArray[Any]:
        """The observation of the current frame."""
    def rgb(self) -> npt.NDArray[np.uint8]:
        """The screen as the player sees it: 200 x 320 x 3, a copy."""
    def state(self) -> dict[str, Any]:
        """The game's own record: sights, burst, the 16 missile slots, the cities (a copy)."""
    def state_vector(self) -> npt.NDArray[np.float32]:
        """The state vector of the current frame (STATE_SIZE numbers), a copy."""
    def script(self) -> str:
        """The keys typed in this episode, as an input script for skyward --headless --input."""
    def event_log(self) -> str:
        """The event log of this episode, as skyward --events writes it."""
    def clone_state(self) -> bytes:
        """The whole game as bytes, for restore_state() of an Env of the same game settings."""
    def restore_state(self, state: bytes) -> None:
        """Puts the game back as clone_state() saw it; the next steps are the same."""
    def _start_copying(self) -> None: ...
    @property
    def settings(self) -> dict[str, Any]:
        """The settings the environment was made with."""
    @property
    def frame(self) -> int:
        """Frames of battle played in this episode."""
    @property
    def t(self) -> int:
        """Virtual time of the run, in milliseconds."""
    @property
    def over(self) -> bool:
        """Whether the episode has ended (terminated or truncated)."""

class VectorEnv:
    """n games on a pool of threads."""

    def __init__(
        self,
        num_envs: int,
        threads: Optional[int] = None,
        handicap: int = 3,
        warhead: int = 4,
        frame_skip: int = 1,
        sticky_actions: float = 0.0,
        max_frames: int = 100_000,
        font: Optional[str] = None,
        obs_type: str = "screen",
        copy: bool = True,
        city_penalty: float = 0.0,
        autoreset_mode: str = "next_step",
        game_seeds: SeedRange = None,
    ) -> None: ...
    def reset(
        self,
        seeds: Optional[Sequence[Optional[Integer]]] = None,
        game_seeds: Optional[Sequence[Optional[Integer]]] = None,
        ids: Optional[Sequence[Integer]] = None,
    ) -> tuple[npt.NDArray[Any], Info]:
        """Resets the games ids (all when None). Returns (observations, info)."""
    def step(self, actions: Union[npt.ArrayLike, Sequence[Integer]]) -> tuple[
            npt.NDArray[Any], npt.NDArray[np.float64], npt.NDArray[np.bool_],
            npt.NDArray[np.bool_], Info]:
        """One step of every game, actions[i] (0 to 5) for game i."""
    def send(self, actions: Union[npt.ArrayLike, Sequence[Integer]],
             ids: Optional[Sequence[Integer]] = None) -> None:
        """Hands the games ids (all when None) their actions; they start at once."""
    def recv(self, batch_size: Optional[int] = None) -> tuple[
            npt.NDArray[Any], npt.NDArray[np.float64], npt.NDArray[np.bool_],
            npt.NDArray[np.bool_], Info]:
        """The first batch_size games to finish, info["env_id"] naming them."""
    def state(self) -> list[dict[str, Any]]:
        """Env.state() of every game."""
    def rgb(self) -> tuple[npt.NDArray[np.uint8], ...]:
        """The picture of every game (200 x 320 x 3 each)."""
    def close(self) -> None:
        """Stops the threads and frees the games."""
    @property
    def closed(self) -> bool: ...
    @property
    def num_envs(self) -> int: ...
    @property
    def threads(self) -> int: ...
