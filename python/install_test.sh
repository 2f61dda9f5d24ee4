#!/usr/bin/env bash
# Installs the Python module as a user would, into a fresh virtual environment with pip, offline
# (no package index), and imports it from another folder; then `cmake --install` of its component
# into a staging prefix, where Debian's Python finds it.
# Usage: install_test.sh SOURCE_DIR WORK_DIR [BUILD_DIR]
set -euo pipefail
source_dir=$1
work=$2
build=${3:-}

fail() {
  echo "python install_test: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
# pip builds in the source folder (python/build); a copy keeps the worktree clean.
copy=$work/src
mkdir -p "$copy"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard 2>/dev/null ||
  find . -path ./build -prune -o -type f -print0) | (cd "$source_dir" && xargs -0 cp --parents -t "$copy" 2>/dev/null) ||
  fail "could not copy the sources"

/usr/bin/python3 -m venv --system-site-packages "$work/venv" || fail "python3 -m venv failed"
PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 CMAKE_BUILD_PARALLEL_LEVEL=6 \
  "$work/venv/bin/pip" install --no-build-isolation "$copy/python" >"$work/pip.log" 2>&1 ||
  { tail -30 "$work/pip.log" >&2; fail "pip install failed (log: $work/pip.log)"; }

mkdir -p "$work/elsewhere"
out=$(cd "$work/elsewhere" && "$work/venv/bin/python" -c '
import sys, skyward
env = skyward.Env(obs_type="state")
obs, info = env.reset(seed=1)
obs, reward, terminated, truncated, info = env.step(skyward.FIRE)
print(skyward.__file__, obs.shape == (skyward.STATE_SIZE,), info["frame"])
') || fail "the installed module does not import and step"
[[ $out == "$work/venv/"*"/site-packages/skyward/__init__.py True 1" ]] ||
  fail "unexpected: $out"
if grep -n "sys\.path" "$work"/venv/lib/python3*/site-packages/skyward/*.py; then
  fail "the package changes sys.path"
fi
echo "pip: $out"

[[ -n $build ]] || exit 0
stage=$work/stage
DESTDIR=$stage cmake --install "$build" --component python --prefix /usr >/dev/null
site=$stage/usr/lib/python3/dist-packages
[[ -f $site/skyward/__init__.py ]] && compgen -G "$site/skyward/_core*.so" >/dev/null ||
  fail "cmake --install put nothing in /usr/lib/python3/dist-packages/skyward"
out=$(cd "$work/elsewhere" && PYTHONPATH=$site /usr/bin/python3 -c '
import skyward; print(skyward.__file__)') || fail "the module cmake installed does not import"
[[ $out == "$site/skyward/__init__.py" ]] || fail "unexpected: $out"
echo "cmake --install: $out"
