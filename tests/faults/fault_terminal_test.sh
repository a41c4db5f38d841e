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
# shellcheck source-path=SCRIPTDIR source=../support/script_support.sh
source "$(dirname "$0")/../support/script_support.sh"
# A growing tree takes longer to put records on disk and to end than a
# preview takes to show: its waits allow 30 s.
wait_seconds=30

# start NAME PARAMETER-LINES: runs sylvaxis on a parameter file in its own
# directory on a new pane, between two records of the terminal's settings.
start() {
  mkdir -p "$scratch/$1"
  printf '%b# end\r\n' "$2" >"$scratch/$1/tree.ini"
  start_in_pane "$1" "$exe" tree.ini
}
# The preview is up, or the run has already ended (a small tree).
preview_or_end() { [ "$(pane '#{alternate_on}')" = 1 ] || finished; }
part_files_size() { cat "$dir"/temp?.\$\$\$ 2>/dev/null | wc -c; }
growing() { [ "$(part_files_size)" -gt 0 ]; }
expect_on_screen() { screen | grep -qxF -- "$1" || fail "not on the screen: $1"; }
expect_terminal_given_back() {
  expect_pane_given_back
  [ -z "$(program_in_pane)" ] || fail "a sylvaxis process is left"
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

# The scene written to a pipe whose reader has gone (head has read its ten
# bytes): a write fault, explained on the screen, the terminal given back.
mkdir -p "$scratch/closed-pipe"
printf 'file=\r\nstoplength=0.02\r\n# end\r\n' >"$scratch/closed-pipe/tree.ini"
# shellcheck disable=SC2016
start_in_pane closed-pipe bash -c '"$0" tree.ini | head -c 10 >/dev/null; exit "${PIPESTATUS[0]}"' "$exe"
wait_until "the prompt" prompt_shown
keys Space
wait_until "the end of the run" finished
expect_status 160
expect_on_screen "sylvaxis: cannot write the scene file (the standard output): Broken pipe"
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
grow endless 'minfactor=1.001\r\nmaxfactor=4\r\nbranches=2\r\nstoplength=1e-10\r\n'
wait_until "records on disk" growing
keys C-c
# The preview's last row says at once what the first Ctrl-C does.
notice_shown() { screen | grep -qF "sylvaxis: Ctrl-C: the run ends once the tree is complete"; }
wait_until "the notice of the first Ctrl-C" notice_shown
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
  grow "sig$signal" 'minfactor=1.001\r\nmaxfactor=4\r\nbranches=2\r\nstoplength=1e-10\r\n'
  wait_until "records on disk" growing
  pid=$(program_in_pane)
  [ -n "$pid" ] && kill -"$signal" "$pid"
  wait_until "the end of the run" finished
  expect_status $((128 + $(kill -l "$signal")))
  expect_terminal_given_back
done

end_checks
