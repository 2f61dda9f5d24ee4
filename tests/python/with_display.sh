#!/usr/bin/env bash
# Runs a command with an X server of its own, where Xvfb is installed, so that the tests of the
# watching window (render_mode "human") open real windows; without Xvfb the command runs as it
# is. Usage: with_display.sh COMMAND...
set -euo pipefail
if ! command -v Xvfb >/dev/null; then
  exec "$@"
fi
source "$(dirname "$0")/../window/xvfb.sh"
work=$(mktemp -d)
trap 'stop_xvfb; rm -rf "$work"' EXIT
start_xvfb
status=0
"$@" || status=$?
exit "$status"
