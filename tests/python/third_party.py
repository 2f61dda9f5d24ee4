"""Where the tests find Gymnasium: the copy in shared/third_party beside the repository first,
else an installed one; None when neither is there."""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
COPY = os.path.join(os.path.dirname(ROOT), "shared", "third_party")
if os.path.isdir(os.path.join(COPY, "gymnasium")) and COPY not in sys.path:
    sys.path.insert(0, COPY)

try:
    import gymnasium
except ImportError:
    gymnasium = None

NO_GYMNASIUM = ("Gymnasium is neither in ../shared/third_party beside the repository nor "
                "installed: its checks are skipped")
