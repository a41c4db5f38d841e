#!/usr/bin/env bash
# The preview in a real terminal: tmux runs sylvaxis with the terminal
# presentation on an 80 x 24 pane, types the keys and reads the screen.
#   bash preview_terminal_test.sh PATH-TO-SYLVAXIS
set -u
exe=$(realpath "$1")
command -v tmux >/dev/null || { echo "tmux is needed: scripts/install-deps.sh test" >&2; exit 1; }
scratch=$(mktemp -d)
sock=sylvaxis-preview-$$
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL [$case]: $*" >&2; failures=$((failures + 1)); }

# The scene every complete run writes, taken unattended.
mkdir "$scratch/reference"
(cd "$scratch/reference" && SYLVAXIS_PREVIEW=none "$exe" </dev/null >/dev/null 2>&1) ||
  { echo "the unattended run failed" >&2; exit 1; }

# start NAME [COLORTERM]: runs sylvaxis in its own directory on a new 80 x 24
# pane, between two records of the terminal's settings, and leaves the pane
# open afterwards so its screen can be read.
start() {
  case=$1
  dir=$scratch/$case
  mkdir -p "$dir"
  cat >"$dir/run.sh" <<RUN
cd "$dir"
stty -g >stty.before
echo before-run
env SYLVAXIS_PREVIEW=terminal LANG=C.UTF-8 COLORTERM=${2:-} "$exe"
code=\$?
stty -g >stty.after
echo \$code >status
exec sleep 600
RUN
  tmux -L "$sock" -f /dev/null new-session -d -s "$case" -x 80 -y 24 "bash $dir/run.sh"
}
keys() { tmux -L "$sock" send-keys -t "$case" "$@"; }
screen() { tmux -L "$sock" capture-pane -p -t "$case"; }
coloured_screen() { tmux -L "$sock" capture-pane -e -p -t "$case"; }
pane() { tmux -L "$sock" display -p -t "$case" "$1"; }
# wait_until WHAT COMMAND...: up to 20 s.
wait_until() {
  local what=$1 i
  shift
  for i in $(seq 200); do
    "$@" && return 0
    sleep 0.1
  done
  fail "timed out waiting for $what"
  return 1
}
prompt_shown() { screen | grep -qF "Ok - Press any key to generate tree"; }
scene_written() { [ -e "$dir/treedefl.inc" ] && cmp -s "$dir/treedefl.inc" "$scratch/reference/treedefl.inc"; }
picture_shown() { [ "$(pane '#{alternate_on}')" = 1 ] && screen | grep -q '▀'; }
finished() { [ -e "$dir/status" ]; }
expect_status() { [ "$(cat "$dir/status")" = "$1" ] || fail "exit code $(cat "$dir/status"), expected $1"; }
# The user's screen as it was: the normal screen with what was on it, the
# cursor shown, the terminal's settings unchanged.
expect_terminal_given_back() {
  [ "$(pane '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
  [ "$(pane '#{cursor_flag}')" = 1 ] || fail "cursor hidden"
  cmp -s "$dir/stty.before" "$dir/stty.after" || fail "terminal settings changed"
  screen | grep -qx "before-run" || fail "the screen before the run is gone"
  screen | grep -qF "Ok - Press any key to generate tree" || fail "the prompt is gone"
  ! screen | grep -q '▀' || fail "the picture is left on the normal screen"
}

# A whole run: two ordinary keys, neither echoed; the picture drawn, in
# 24-bit colour, and drawn again on a resize.
start complete truecolor
wait_until "the prompt" prompt_shown
[ "$(pane '#{alternate_on}')" = 0 ] || fail "preview shown before the first key"
keys q
wait_until "the picture" picture_shown
wait_until "the scene file" scene_written
# The trunk, brown in both halves of its cells, and green leaves.
coloured_screen | grep -qF '48;2;109;73;0m' || fail "no branch brown on the screen"
coloured_screen | grep -qF '38;2;0;109;0m' || fail "no leaf green on the screen"
tmux -L "$sock" resize-window -t "$case" -x 120 -y 40
wait_until "the picture in 120 x 40" bash -c "tmux -L $sock capture-pane -p -t $case | tail -n +25 | grep -q '▀'"
tmux -L "$sock" resize-window -t "$case" -x 80 -y 24
wait_until "the picture back in 80 x 24" bash -c "[ \$(tmux -L $sock capture-pane -p -t $case | grep -c '▀') -gt 5 ]"
finished && fail "ended before the final key"
keys j
wait_until "the end of the run" finished
expect_status 0
expect_terminal_given_back
screen | grep -q '[qj]' && fail "a key was echoed"

# Ctrl-C at the first wait: "^C", 255, the part files but no scene file.
start break-first
wait_until "the prompt" prompt_shown
keys C-c
wait_until "the end of the run" finished
expect_status 255
screen | grep -qx '\^C' || fail "no ^C line"
[ -e "$dir/temp1.\$\$\$" ] && [ -e "$dir/temp2.\$\$\$" ] || fail "part files missing"
[ ! -e "$dir/treedefl.inc" ] || fail "scene file written"
expect_terminal_given_back

# Ctrl-C at the final wait, with the preview shown (256 colours): the scene
# is complete and the terminal comes back before "^C" is written.
start break-final
wait_until "the prompt" prompt_shown
keys Space
wait_until "the picture" picture_shown
wait_until "the scene file" scene_written
coloured_screen | grep -qF '48;5;58m' || fail "no branch brown from the 256-colour table"
keys C-c
wait_until "the end of the run" finished
expect_status 255
screen | grep -qx '\^C' || fail "no ^C line"
expect_terminal_given_back

# Ended by SIGTERM at the final wait: the terminal still comes back.
start terminated
wait_until "the prompt" prompt_shown
keys Space
wait_until "the picture" picture_shown
program=$(pgrep -P "$(pane '#{pane_pid}')" -x sylvaxis)
[ -n "$program" ] && kill -TERM "$program"
wait_until "the end of the run" finished
expect_status 143
expect_terminal_given_back

# A cursor key at the first wait is one extended key of two characters: its
# second ends the final wait by itself.
start arrow
wait_until "the prompt" prompt_shown
keys Up
wait_until "the end of the run" finished
expect_status 0
scene_written || fail "scene file incomplete"
expect_terminal_given_back

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
