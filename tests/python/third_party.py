"""Where the tests find Gymnasium: the copy in shared/third_party beside the repository (beside
the main checkout, for a git worktree) first, else an installed one; None when neither is there."""

import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def _beside_the_repository():
    roots = [ROOT]
    try:
        common = subprocess.run(["git", "-C", ROOT, "rev-parse", "--path-format=absolute",
                                 "--git-common-dir"], capture_output=True, text=True,
                                check=True).stdout.strip()
        roots.append(os.path.dirname(common))
    except (OSError, subprocess.CalledProcessError):
        pass
    for root in roots:
        copy = os.path.join(os.path.dirname(root), "shared", "third_party")
        if os.path.isdir(os.path.join(copy, "gymnasium")):
            return copy
    return None


COPY = _beside_the_repository()
if COPY is not None and COPY not in sys.path:
    sys.path.insert(0, COPY)

try:
    import gymnasium
except ImportError:
    gymnasium = None

NO_GYMNASIUM = ("Gymnasium is neither in ../shared/third_party beside the repository nor "
                "installed: its checks are skipped")
