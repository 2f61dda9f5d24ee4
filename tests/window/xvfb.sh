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

# Starts Xvfb on a display of its own choosing and exports DISPLAY; XVFB_PID names it. The
# server itself picks a free number (-displayfd) and says it once it accepts connections, so that
# tests started side by side never share a server or find one that is closing. It never resets
# when its last client leaves (-noreset): a game started as the one before it ends would find it
# refusing connections while it starts anew, which takes longer on a loaded machine.
start_xvfb() {
  local said=$work/.xvfb-display
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$said" >/dev/null 2>&1 &
  XVFB_PID=$!
  local i
  for i in $(seq 100); do
    local n=
    # Whole once its line has ended: read before, ":12" could be taken for ":1", another
    # test's server or none.
    if [[ -s $said ]] && read -r n <"$said" && [[ $n =~ ^[0-9]+$ ]]; then
      export DISPLAY=":$n"
      return 0
    fi
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill "$XVFB_PID" 2>/dev/null || true
  echo "Xvfb did not start" >&2
  return 1
}

# Stops the server and waits until it has gone, so that nothing still holds its display.
stop_xvfb() {
  [[ -n ${XVFB_PID:-} ]] || return 0
  kill "$XVFB_PID" 2>/dev/null || true
  wait "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=
}

# A scratch folder ($work) and an X server; on exit the game ($game_pid, once started) is
# stopped and both go. The window's settings are those of $work/config, never the user's own.
begin_session() {
  work=$(mktemp -d)
  export XDG_CONFIG_HOME="$work/config"
  game_pid=
  trap end_session EXIT
  start_xvfb
}
end_session() {
  [[ -n ${game_pid:-} ]] && kill "$game_pid" 2>/dev/null || true
  stop_xvfb
  rm -rf "$work"
}

# Waits until a window named Skyward is shown and gives it the focus; WINDOW_ID names it. While
# the game ($game_pid, when set) runs, a slow start is waited for (up to 60 s); a game that has
# ended is told at once, with what it printed to $work/stderr.
find_window() {
  local i
  for i in $(seq 600); do
    WINDOW_ID=$(xdotool search --name '^Skyward' 2>/dev/null | head -1 || true)
    if [[ -n $WINDOW_ID ]]; then
      xdotool windowfocus --sync "$WINDOW_ID" 2>/dev/null || xdotool windowfocus "$WINDOW_ID"
      return 0
    fi
    if [[ -n ${game_pid:-} ]] && ! kill -0 "$game_pid" 2>/dev/null; then
      echo "the game ended before its window appeared: $(cat "$work/stderr" 2>/dev/null)" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "the window did not appear in 60 s: $(cat "$work/stderr" 2>/dev/null)" >&2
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

# The window's screen as F12 saves it into $work/pictures: prints the file's name once it is
# there (written whole under another name, then renamed); status 1 when none comes in a minute.
f12_picture() {
  rm -f "$work"/pictures/*.png
  xdotool key F12
  local i shot
  for i in $(seq 6000); do
    shot=$(compgen -G "$work/pictures/*.png" | head -1)
    [[ -n $shot ]] && echo "$shot" && return 0
    sleep 0.01
  done
  return 1
}

# Waits for process $1 to end: status 1 when it still runs a minute on, which only a hang takes.
wait_gone() {
  local i
  for i in $(seq 6000); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.01
  done
  return 1
}
