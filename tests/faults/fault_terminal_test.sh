#!/usr/bin/env bash
# The faults that happen while the preview holds a real terminal: tmux runs
# sylvaxis with the terminal presentation on an 80 x 24 pane. Whatever ends
# the run (a report during growth or assembly, a message at a branch, two
# Ctrl-C on a tree that would never finish, SIGTERM, SIGHUP), the user's
# screen and terminal settings come back, the last words are readable on it,
# and no process of the run is left.
#   bash fault_terminal_test.sh PATH-TO-SYLVAXIS
set -u
exe=$(realpath "$1")
command -v tmux >/dev/null || { echo "skipped: tmux is needed (scripts/install-deps.sh test)"; exit 77; }
scratch=$(mktemp -d)
sock=sylvaxis-faults-$$
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL [$case]: $*" >&2; failures=$((failures + 1)); }

# start NAME PARAMETER-LINES: runs sylvaxis on a parameter file in its own
# directory on a new pane, between two records of the terminal's settings.
start() {
  case=$1
  dir=$scratch/$case
  mkdir -p "$dir"
  printf '%b# end\r\n' "$2" >"$dir/tree.ini"
  cat >"$dir/run.sh" <<RUN
cd "$dir"
stty -g >stty.before
echo before-run
env SYLVAXIS_PREVIEW=terminal LANG=C.UTF-8 "$exe" tree.ini
code=\$?
stty -g >stty.after
echo \$code >status
exec sleep 600
RUN
  tmux -L "$sock" -f /dev/null new-session -d -s "$case" -x 80 -y 24 "bash $dir/run.sh"
}
keys() { tmux -L "$sock" send-keys -t "$case" "$@"; }
screen() { tmux -L "$sock" capture-pane -p -t "$case"; }
pane() { tmux -L "$sock" display -p -t "$case" "$1"; }
wait_until() {
  local what=$1 i
  shift
  for i in $(seq 300); do
    "$@" && return 0
    sleep 0.1
  done
  fail "timed out waiting for $what"
  return 1
}
prompt_shown() { screen | grep -qF "Ok - Press any key to generate tree"; }
finished() { [ -e "$dir/status" ]; }
# The preview is up, or the run has already ended (a small tree).
preview_or_end() { [ "$(pane '#{alternate_on}')" = 1 ] || finished; }
program() { pgrep -P "$(pane '#{pane_pid}')" -x sylvaxis; }
part_files_size() { cat "$dir"/temp?.\$\$\$ 2>/dev/null | wc -c; }
growing() { [ "$(part_files_size)" -gt 0 ]; }
expect_status() { [ "$(cat "$dir/status")" = "$1" ] || fail "exit code $(cat "$dir/status"), expected $1"; }
expect_on_screen() { screen | grep -qxF -- "$1" || fail "not on the screen: $1"; }
expect_terminal_given_back() {
  [ "$(pane '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
  [ "$(pane '#{cursor_flag}')" = 1 ] || fail "cursor hidden"
  cmp -s "$dir/stty.before" "$dir/stty.after" || fail "terminal settings changed"
  screen | grep -qx "before-run" || fail "the screen before the run is gone"
  [ -z "$(program)" ] || fail "a sylvaxis process is left"
}
# grow NAME PARAMETER-LINES: starts the run and its growth.
grow() {
  start "$1" "$2"
  wait_until "the prompt" prompt_shown
  keys Space
  wait_until "the preview" preview_or_end
}

# A report while the preview is shown: the scene file's directory is missing.
grow missing-directory 'file=missing/tree.inc\r\n'
wait_until "the end of the run" finished
expect_status 3
expect_on_screen "Runtime error 003 at 0004:00B0."
expect_terminal_given_back

# A report during growth: a chain deeper than any tree may be.
grow too-deep 'stoplength=-1e38\r\n'
wait_until "the end of the run" finished
expect_status 202
expect_on_screen "Runtime error 202 at 0003:0010."
expect_terminal_given_back

# The system's own message at a branch that finds no child angles.
grow no-angles 'branches=255\r\nminangle=89\r\n'
wait_until "the end of the run" finished
expect_status 1
# (wider than the pane, so it wraps)
screen | grep -qF "Error: maxangle is too close to minangle: a branch found no child" ||
  fail "the message is not on the screen"
expect_terminal_given_back

# A tree that would never finish: the first Ctrl-C waits for the final key
# wait, so growth goes on; the second ends the run at once.
grow endless 'startlength=1e30\r\n'
wait_until "records on disk" growing
keys C-c
sleep 0.5
finished && fail "the first Ctrl-C ended the run"
before=$(part_files_size)
wait_until "growth after the first Ctrl-C" bash -c "[ \$(cat '$dir'/temp?.\\\$\\\$\\\$ | wc -c) -gt $before ]"
keys C-c
wait_until "the end of the run" finished
expect_status 255
expect_on_screen "^C"
[ ! -e "$dir/treedefl.inc" ] || fail "a scene file was written"
expect_terminal_given_back

# SIGTERM and SIGHUP during growth: the terminal comes back before the
# program dies of the signal.
for signal in TERM HUP; do
  grow "sig$signal" 'startlength=1e30\r\n'
  wait_until "records on disk" growing
  pid=$(program)
  [ -n "$pid" ] && kill -"$signal" "$pid"
  wait_until "the end of the run" finished
  expect_status $((128 + $(kill -l "$signal")))
  expect_terminal_given_back
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
