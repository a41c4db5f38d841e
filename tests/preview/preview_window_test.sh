#!/usr/bin/env bash
# The preview window on a virtual display (Xvfb): it appears with the default
# tree pixel for pixel, takes its keys and its close button, leaves Ctrl-C the
# break request, and SDL is not touched for the other presentations.
# Standard input is a pipe that stays open, a stand-in for the terminal: the
# first key comes from there, since the window opens only after it.
#   bash preview_window_test.sh PATH-TO-SYLVAXIS
# Exits with 77 (skipped), saying why, where the build has no window or the
# virtual display's tools are missing (scripts/install-deps.sh test).
set -u
exe=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
golden=$here/../golden/default/preview.png
tool=$here/window_tool.py

skip() {
  echo "SKIPPED: $*" >&2
  exit 77
}
for tool_needed in Xvfb xdotool xwd python3; do
  command -v "$tool_needed" >/dev/null || skip "$tool_needed is missing: scripts/install-deps.sh test"
done
probe=$(mktemp -d)
(cd "$probe" && env -u DISPLAY -u WAYLAND_DISPLAY SYLVAXIS_PREVIEW=window "$exe" </dev/null 2>&1 >/dev/null) |
  grep -q "this build has no window" && { rm -rf "$probe"; skip "this build has no window (no libsdl2-dev at configure time)"; }
rm -rf "$probe"

scratch=$(mktemp -d)
servers=()
cleanup() {
  local pid
  for pid in "${servers[@]}" ${program:-}; do kill "$pid" 2>/dev/null; done
  exec 3>&-
  rm -rf "$scratch"
}
trap cleanup EXIT
# shellcheck source-path=SCRIPTDIR source=../support/script_support.sh
source "$(dirname "$0")/../support/script_support.sh"

# display WIDTHxHEIGHT: starts a virtual display of that size and sets
# DISPLAY to it. It never resets: by default an X server starts over each
# time its last client leaves, and a client that connects then (the next
# run, a moment after xdotool saw the last window go) is refused.
display() {
  local number=$scratch/display.$1
  Xvfb -displayfd 4 -screen 0 "$1x24" -nolisten tcp -noreset 4>"$number" 2>"$scratch/xvfb.$1.log" &
  servers+=($!)
  local deadline=$((SECONDS + 10))
  until [ -s "$number" ] || [ "$SECONDS" -gt "$deadline" ]; do sleep 0.1; done
  [ -s "$number" ] || { echo "Xvfb did not start: $(cat "$scratch/xvfb.$1.log")" >&2; exit 1; }
  export DISPLAY=:$(head -1 "$number")
}

take_reference_scene

# start NAME [VARIABLE=VALUE...] [-- ARGUMENTS]: runs sylvaxis in its own
# directory, its standard input a pipe held open by this script (fd 3).
start() {
  case=$1
  shift
  dir=$scratch/$case
  mkdir -p "$dir"
  mkfifo "$dir/keys"
  (
    cd "$dir" || exit 1
    exec env SYLVAXIS_PREVIEW=window "$@" "$exe" $arguments <keys >out 2>err
  ) &
  program=$!
  exec 3>"$dir/keys"
}
arguments=
type_key() { printf "$1" >&3; }
# The prompt on the console (standard error), where no terminal shows it.
prompt_written() { grep -qF "$prompt" "$dir/err"; }
find_window() { window=$(xdotool search --onlyvisible --name '^Sylvaxis$' 2>/dev/null | head -1); [ -n "$window" ]; }
window_gone() { ! xdotool search --onlyvisible --name '^Sylvaxis$' >/dev/null 2>&1; }
# shows_tree SCALE: the window shows the whole default tree at that scale.
shows_tree() {
  xwd -silent -id "$window" >"$dir/shot.xwd" 2>/dev/null &&
    python3 "$tool" check "$dir/shot.xwd" "$golden" "$1" >"$dir/check.txt" 2>&1
}
# wait_for_tree SCALE: once the scene file is written, the finished tree is
# in the window within a frame; each look at it takes about a second, so a
# picture still wrong after a few looks is wrong, and fails after 10 s.
wait_for_tree() {
  wait_seconds=10 wait_until "the tree in the window" shows_tree "$1" || cat "$dir/check.txt" >&2
}
running() { kill -0 "$program" 2>/dev/null; }
ended() { ! running; }
# finish: waits for the run's end and leaves its exit code in $status.
finish() {
  wait_until "the end of the run" ended || kill "$program"
  wait "$program"
  status=$?
  program=
  exec 3>&-
}
# press KEYS...: typed into the window, as a user would (XTEST).
press() {
  xdotool mousemove --window "$window" 10 10 windowfocus --sync "$window" key "$@" 2>/dev/null
}
# at_final_wait NAME: a run started and given its first key, its window up
# and its scene written, so that it waits for the final key.
at_final_wait() {
  start "$1"
  wait_until "the prompt" prompt_written
  type_key a
  wait_until "the window" find_window
  wait_until "the scene file" scene_written
}
# X connections of the running program: the sockets it holds.
sockets() { find "/proc/$program/fd" -lname 'socket:*' 2>/dev/null | wc -l; }

display 1280x1024

# A whole run: the first key from the terminal's place, the window with the
# finished tree at three times its size, the last key typed into the window.
start complete
wait_until "the prompt" prompt_written
find_window && fail "a window before the first key"
type_key ' '
wait_until "the window" find_window
[ "$(xdotool getwindowname "$window")" = Sylvaxis ] || fail "window title $(xdotool getwindowname "$window")"
xdotool getwindowgeometry "$window" | grep -q 'Geometry: 960x600' ||
  fail "window not 960x600: $(xdotool getwindowgeometry "$window")"
wait_until "the scene file" scene_written
wait_for_tree 3
sleep 0.3
running || fail "ended before the final key"
[ -n "${SYLVAXIS_WINDOW_SHOT:-}" ] && python3 "$tool" png "$dir/shot.xwd" "$SYLVAXIS_WINDOW_SHOT"
press j
finish
[ "$status" = 0 ] || fail "exit code $status, expected 0"
wait_until "the window to close" window_gone
[ ! -s "$dir/out" ] || fail "standard output not empty"

# Ctrl-C typed into the window at the final wait: the break request.
at_final_wait ctrl-c
press ctrl+c
finish
[ "$status" = 255 ] || fail "exit code $status, expected 255"
[ "$(tail -n 1 "$dir/err")" = "^C" ] || fail "console does not end with ^C"

# SIGINT at the final wait is still ours: SDL put no handler of its own there.
at_final_wait sigint
sleep 0.2
kill -INT "$program"
finish
[ "$status" = 255 ] || fail "exit code $status, expected 255"
[ "$(tail -n 1 "$dir/err")" = "^C" ] || fail "console does not end with ^C"

# A cursor key in the window at the final wait is one key too.
at_final_wait arrow
press Up
finish
[ "$status" = 0 ] || fail "exit code $status, expected 0"

# Closing the window at the final wait is a key press.
at_final_wait close-final
python3 "$tool" close "$window"
finish
[ "$status" = 0 ] || fail "exit code $status, expected 0"

# Closing it while the tree grows is a break request, acted on at the final
# wait: the scene is written, and the run ends with 255. On one thread the
# tree of about 900,000 segments takes over a second to grow, time enough to
# find the window and close it.
printf 'stoplength=0.0025\r\n#\r\n' >"$scratch/slow.ini"
arguments=$scratch/slow.ini
start close-growing SYLVAXIS_THREADS=1
wait_until "the prompt" prompt_written
type_key a
wait_until "the window" find_window
python3 "$tool" close "$window"
[ -e "$dir/treedefl.inc" ] && fail "the tree was grown before the window could be closed"
wait_until "the window to go" window_gone
finish
[ "$status" = 255 ] || fail "exit code $status, expected 255"
[ "$(tail -n 1 "$dir/err")" = "^C" ] || fail "console does not end with ^C"
grep -qF '// End of Tree File' "$dir/treedefl.inc" || fail "scene file incomplete"
arguments=

# Two Ctrl-C in the window while an endless tree grows: the first only marks
# the break, the second ends the run at once, as in the terminal.
printf 'minfactor=1.001\r\nmaxfactor=4\r\nbranches=2\r\nstoplength=1e-10\r\n#\r\n' >"$scratch/endless.ini"
arguments=$scratch/endless.ini
start endless
wait_until "the prompt" prompt_written
type_key a
wait_until "the window" find_window
press ctrl+c
sleep 0.5
running || fail "the first Ctrl-C ended the run"
press ctrl+c
finish
[ "$status" = 255 ] || fail "exit code $status, expected 255"
[ "$(tail -n 1 "$dir/err")" = "^C" ] || fail "console does not end with ^C"
[ ! -e "$dir/treedefl.inc" ] || fail "a scene file was written"
arguments=

# With a display present, auto is the window; none and terminal never start
# SDL, so they hold no connection to the display.
start auto SYLVAXIS_PREVIEW=auto
wait_until "the prompt" prompt_written
type_key a
wait_until "the window" find_window
type_key b
finish
[ "$status" = 0 ] || fail "exit code $status, expected 0"
for presentation in none terminal; do
  start "$presentation" SYLVAXIS_PREVIEW=$presentation
  wait_until "the prompt" prompt_written
  type_key a
  wait_until "the scene file" scene_written
  sleep 0.2
  [ "$(sockets)" = 0 ] || fail "$(sockets) socket(s) open: SDL was started"
  find_window && fail "a window was opened"
  type_key b
  finish
  [ "$status" = 0 ] || fail "exit code $status, expected 0"
done

# No display after all: said once, and the run goes on without the window.
case=no-display
dir=$scratch/$case
mkdir -p "$dir"
(cd "$dir" && DISPLAY=:9999 SYLVAXIS_PREVIEW=window timeout "$wait_seconds" "$exe" </dev/null >out 2>err)
status=$?
[ "$status" = 0 ] || fail "exit code $status, expected 0"
[ "$(grep -c 'no preview window' "$dir/err")" = 1 ] || fail "console: $(cat "$dir/err")"
grep -qF "SYLVAXIS_PREVIEW=window: no preview window (" "$dir/err" || fail "console: $(cat "$dir/err")"
scene_written || fail "scene file incomplete"

# A small screen: the largest whole scale that fits, here two.
display 800x600
start small-screen
wait_until "the prompt" prompt_written
type_key a
wait_until "the window" find_window
xdotool getwindowgeometry "$window" | grep -q 'Geometry: 640x400' ||
  fail "window not 640x400: $(xdotool getwindowgeometry "$window")"
wait_until "the scene file" scene_written
wait_for_tree 2
type_key b
finish
[ "$status" = 0 ] || fail "exit code $status, expected 0"

end_checks
