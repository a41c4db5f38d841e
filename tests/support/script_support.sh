# Pieces shared by the script tests, which drive the built sylvaxis from
# outside. Each script sources this once it has set exe (and, for the pieces
# that need them, scratch and sock):
#   source "$(dirname "$0")/../support/script_support.sh"
# A failed check says which case it was in and is counted; the script goes
# on with its other checks and ends with end_checks.
# shellcheck shell=bash
# The script sets exe, scratch, sock, and case and dir for each case:
# shellcheck disable=SC2154

# The first key wait's prompt on the console.
prompt="Ok - Press any key to generate tree"

failures=0
case=start-up
fail() { echo "FAIL [$case]: $*" >&2; failures=$((failures + 1)); }

# end_checks [WHAT]: exits 1 when a check (or a WHAT, when the script counts
# something else) failed, else says that all passed.
# shellcheck disable=SC2120
end_checks() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures ${1:-check(s)} failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

# wait_until WHAT COMMAND...: until COMMAND succeeds, for wait_seconds of
# wall-clock time (20 s unless the script sets another limit), however long
# each try of COMMAND takes. The tries are counted too, as they always were:
# the first comes after seq has run, a few milliseconds on, and looking for
# the preview window sooner than that after its key made the sanitized
# program's display connection fail now and then ("x11 not available").
wait_seconds=20
wait_until() {
  local what=$1 deadline=$((SECONDS + wait_seconds))
  shift
  for _ in $(seq $((wait_seconds * 10))); do
    "$@" && return 0
    [ "$SECONDS" -gt "$deadline" ] && break
    sleep 0.1
  done
  fail "timed out after $wait_seconds s waiting for $what"
  return 1
}

# The exit code the case's run left in $dir/status.
expect_status() { [ "$(cat "$dir/status")" = "$1" ] || fail "exit code $(cat "$dir/status"), expected $1"; }

# take_reference_scene: the scene every complete run writes, taken unattended
# into $scratch/reference; scene_written compares the case's scene with it.
take_reference_scene() {
  mkdir "$scratch/reference"
  (cd "$scratch/reference" && SYLVAXIS_PREVIEW=none timeout "$wait_seconds" "$exe" </dev/null >/dev/null 2>&1) ||
    { echo "the unattended run failed" >&2; exit 1; }
}
scene_written() { [ -e "$dir/treedefl.inc" ] && cmp -s "$dir/treedefl.inc" "$scratch/reference/treedefl.inc"; }

# A real terminal: a tmux server of its own (-L $sock), one session a case,
# named after it.

# start_in_pane NAME COMMAND...: runs COMMAND (the words after `env`, ending
# with sylvaxis and its arguments) with the terminal presentation in
# $scratch/NAME on a new 80 x 24 pane, between two records of the terminal's
# settings, and leaves the pane open afterwards so its screen can be read.
start_in_pane() {
  case=$1
  shift
  dir=$scratch/$case
  mkdir -p "$dir"
  cat >"$dir/run.sh" <<RUN
cd "$dir"
stty -g >stty.before
echo before-run
env SYLVAXIS_PREVIEW=terminal LANG=C.UTF-8 ${*@Q}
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
prompt_shown() { screen | grep -qF "$prompt"; }
finished() { [ -e "$dir/status" ]; }
# The sylvaxis process running on the pane, if any.
program_in_pane() { pgrep -P "$(pane '#{pane_pid}')" -x sylvaxis; }
# The user's screen as it was: the normal screen with what was on it, the
# cursor shown, the terminal's settings unchanged.
expect_pane_given_back() {
  [ "$(pane '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
  [ "$(pane '#{cursor_flag}')" = 1 ] || fail "cursor hidden"
  cmp -s "$dir/stty.before" "$dir/stty.after" || fail "terminal settings changed"
  screen | grep -qx "before-run" || fail "the screen before the run is gone"
}
