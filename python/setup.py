"""Builds and installs the Python module skyward with pip, offline, from this repository:

    python3 -m venv --system-site-packages V && V/bin/pip install --no-build-isolation ./python

The compiled part is built by the project's own CMake (the game's sources, pybind11 and numpy
from Debian's packages), then installed with the package beside it.
"""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(skyward VERSION ([0-9.]+)", f.read()).group(1)


class CMakeBuild(build_ext):
    """The extension skyward._core, built as CMake's target skyward_python (with the watching
    window's skyward._viewer beside it)."""

    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        os.makedirs(build, exist_ok=True)
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.check_call([
            "cmake", "-S", ROOT, "-B", build, *generator,
            "-DCMAKE_BUILD_TYPE=Release", "-DSKYWARD_DEVELOPER=OFF", "-DSKYWARD_PYTHON_ONLY=ON",
            "-DSKYWARD_WINDOW=OFF", f"-DPython_EXECUTABLE={sys.executable}",
        ])
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 1, 6)))
        subprocess.check_call(["cmake", "--build", build, "--target", "skyward_python",
                               "-j", jobs])
        built = os.path.join(build, "python", "skyward")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        names = [n for n in os.listdir(built) if n.startswith("_core") and n.endswith(".so")]
        if len(names) != 1:
            raise RuntimeError(f"the build made no one _core module in {built}: {names}")
        shutil.copyfile(os.path.join(built, names[0]), target)
        # The watching window's module, where SDL2 was found (render_mode "human").
        for name in os.listdir(built):
            if name.startswith("_viewer") and name.endswith(".so"):
                shutil.copyfile(os.path.join(built, name),
                                os.path.join(os.path.dirname(target), name))


setup(
    name="skyward",
    version=version(),
    description="Skyward, the missile-defence game, as an environment for agents",
    license="see LICENSE in the repository",
    packages=["skyward"],
    package_dir={"skyward": "skyward"},
    package_data={"skyward": ["_core.pyi", "py.typed"]},
    ext_modules=[Extension("skyward._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    install_requires=["numpy"],
    extras_require={"gymnasium": ["gymnasium>=1.0"]},
    python_requires=">=3.9",
    zip_safe=False,
)
