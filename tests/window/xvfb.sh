# The window under a virtual X display: start one on a free display number, find the game's
# window, type keys into it, read a process's CPU time. Sourced by the window's scripts.

# A test's start: skipped (exit 77) unless every command named is there; then the leak
# suppressions for the display libraries, a scratch folder and an X server (begin_session).
begin_test() {
  local c
  for c in "$@"; do
    command -v "$c" >/dev/null || {
      echo "$c is needed (Debian: xvfb, xdotool)"
      exit 77
    }
  done
  export LSAN_OPTIONS="suppressions=$(dirname "${BASH_SOURCE[0]}")/lsan.supp:print_suppressions=0"
  begin_session
}

# Starts Xvfb on the first free display from :90 and exports DISPLAY; XVFB_PID names it.
start_xvfb() {
  local n
  for n in $(seq 90 190); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    local i
    for i in $(seq 50); do
      if [[ -e /tmp/.X11-unix/X$n ]]; then
        export DISPLAY=":$n"
        return 0
      fi
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill "$XVFB_PID" 2>/dev/null || true
  done
  echo "no free display for Xvfb" >&2
  return 1
}

stop_xvfb() {
  [[ -n ${XVFB_PID:-} ]] && kill "$XVFB_PID" 2>/dev/null || true
}

# A scratch folder ($work) and an X server; on exit the game ($game_pid, once started) is
# stopped and both go.
begin_session() {
  work=$(mktemp -d)
  game_pid=
  trap end_session EXIT
  start_xvfb
}
end_session() {
  [[ -n ${game_pid:-} ]] && kill "$game_pid" 2>/dev/null || true
  stop_xvfb
  rm -rf "$work"
}

# Waits until a window named Skyward is shown and gives it the focus; WINDOW_ID names it.
find_window() {
  local i
  for i in $(seq 100); do
    WINDOW_ID=$(xdotool search --name '^Skyward' 2>/dev/null | head -1 || true)
    if [[ -n $WINDOW_ID ]]; then
      xdotool windowfocus --sync "$WINDOW_ID" 2>/dev/null || xdotool windowfocus "$WINDOW_ID"
      return 0
    fi
    sleep 0.1
  done
  echo "the window did not appear" >&2
  return 1
}

# User plus system CPU time of a process, in clock ticks.
cpu_ticks() {
  awk '{print $14 + $15}' "/proc/$1/stat"
}

# Waits until a file holds a line matching a pattern (at most $3 seconds).
wait_for_line() {  # FILE PATTERN SECONDS; the file may still be under its temporary name
  local i partial
  partial="$(dirname "$1")/.$(basename "$1").partial-"
  for i in $(seq $(($3 * 10))); do
    grep -qs "$2" "$1" "$partial"* && return 0
    sleep 0.1
  done
  echo "no line matching $2 in $1" >&2
  return 1
}
