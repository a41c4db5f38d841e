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
# shellcheck source-path=SCRIPTDIR source=../support/script_support.sh
source "$(dirname "$0")/../support/script_support.sh"

take_reference_scene

# start NAME [COLORTERM]: a run of the default tree on a pane of its own,
# with COLORTERM set to that (empty when not given).
start() { start_in_pane "$1" "COLORTERM=${2:-}" "$exe"; }
coloured_screen() { tmux -L "$sock" capture-pane -e -p -t "$case"; }
picture_shown() { [ "$(pane '#{alternate_on}')" = 1 ] && screen | grep -q '▀'; }
# The user's screen as it was, the prompt still on it, and no picture.
expect_terminal_given_back() {
  expect_pane_given_back
  screen | grep -qF "$prompt" || fail "the prompt is gone"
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
pid=$(program_in_pane)
[ -n "$pid" ] && kill -TERM "$pid"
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

# No preview shown, and a person at the keyboard: the final wait says so,
# and the summary follows the last key.
start_in_pane unseen SYLVAXIS_PREVIEW=none "$exe"
wait_until "the prompt" prompt_shown
keys a
final_wait_said() { screen | grep -qxF "sylvaxis: the tree is complete; press a key to end"; }
wait_until "the final wait's line" final_wait_said
finished && fail "ended before the final key"
keys b
wait_until "the end of the run" finished
expect_status 0
screen | grep -qF "sylvaxis: wrote treedefl.inc: 271 branch records and 276 leaf records" ||
  fail "no summary line"
expect_terminal_given_back

# Keys typed before the first wait, here while the parameter file (a FIFO)
# has not been written yet: not echoed, and the first counts for that wait.
banner_shown() { screen | grep -qF "Creates 3d fractal trees"; }
early() {
  mkdir -p "$scratch/$1"
  mkfifo "$scratch/$1/tree.ini"
  start_in_pane "$1" "$exe" tree.ini
  wait_until "the banner" banner_shown
  keys "$2"
  sleep 0.3
  # In the background: a run that ends before it reads the file leaves the
  # writer waiting for a reader.
  timeout 20 bash -c 'printf "# end\r\n" >"$0"' "$dir/tree.ini" &
}
early early-key x
wait_until "the scene file" scene_written
keys Space
wait_until "the end of the run" finished
expect_status 0
expect_terminal_given_back
screen | grep -qx "$prompt" || fail "the early key was echoed: $(screen | grep -F "$prompt")"

# Ctrl-C typed then: the break, written once.
early early-break C-c
wait_until "the end of the run" finished
expect_status 255
screen | grep -qx '\^C' || fail "no ^C line on the screen"
! screen | grep -qF '^C^C' || fail "the Ctrl-C was echoed"
expect_pane_given_back

end_checks
