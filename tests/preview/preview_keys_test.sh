#!/usr/bin/env bash
# Runs with no terminal at all: the key presses come from standard input,
# one byte each, and the end of the input ends every wait. Also the choice of
# presentation and the snapshot, which need no terminal either.
#   bash preview_keys_test.sh PATH-TO-SYLVAXIS
set -u
exe=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
golden=$here/../golden/default
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# shellcheck source-path=SCRIPTDIR source=../support/script_support.sh
source "$(dirname "$0")/../support/script_support.sh"

# Every run here ends in well under a second: one that lasts this long has
# missed the end of its input.
run_seconds=10

# run NAME KEYS [VARIABLE=VALUE...]: runs in a fresh directory $scratch/NAME
# with KEYS (printf format) on standard input; leaves out, err and status
# there and makes it the current directory ($dir).
run() {
  case=$1
  local keys=$2
  shift 2
  dir=$scratch/$case
  mkdir -p "$dir"
  cd "$dir" || exit 1
  printf "$keys" | env -u SYLVAXIS_PREVIEW -u SYLVAXIS_SNAPSHOT -u DISPLAY -u WAYLAND_DISPLAY "$@" \
    timeout "$run_seconds" "$exe" >out 2>err
  echo $? >status
}
expect_err() { grep -qF -- "$1" err || fail "console lacks: $1"; }
expect_no_err() { ! grep -qF -- "$1" err || fail "console has: $1"; }
expect_file() { [ -e "$1" ] || fail "no $1"; }
expect_no_file() { [ ! -e "$1" ] || fail "$1 exists"; }
# ends_with FILE TEXT: the file's last bytes are TEXT (printf format).
ends_with() {
  local want
  want=$(printf "$2" | od -An -tx1)
  [ -e "$1" ] && [ "$(tail -c "$(printf "$2" | wc -c)" "$1" | od -An -tx1)" = "$want" ]
}
scene_complete() {
  ends_with treedefl.inc '// End of Tree File\r\n' || fail "treedefl.inc missing or incomplete"
}
expect_golden_snapshot() {
  python3 "$here/../golden/pngdiff.py" "$1" "$golden/preview.png" >diff.txt 2>&1 ||
    fail "snapshot differs from the golden one: $(cat diff.txt)"
}

# Unattended: standard input at its end, both waits return at once.
case=devnull
dir=$scratch/$case
mkdir -p "$dir" && cd "$dir" || exit 1
env -u SYLVAXIS_PREVIEW -u DISPLAY -u WAYLAND_DISPLAY SYLVAXIS_SNAPSHOT=preview.png \
  timeout "$run_seconds" "$exe" </dev/null >out 2>err
echo $? >status
expect_status 0
scene_complete
expect_file 'temp1.$$$'
expect_file 'temp2.$$$'
expect_err "$prompt"
expect_no_err "SYLVAXIS_PREVIEW"
[ ! -s out ] || fail "standard output not empty"
expect_golden_snapshot preview.png
cp treedefl.inc "$scratch/scene.reference"

# Two key presses, one byte each.
run two-keys 'ab'
expect_status 0
scene_complete

# The break key (the byte 3) at the first wait: the part files exist, the
# scene file does not, and no snapshot was taken.
run break-first $'\003' SYLVAXIS_SNAPSHOT=preview.png
expect_status 255
ends_with err '^C\n' || fail "console does not end with ^C"
expect_file 'temp1.$$$'
expect_file 'temp2.$$$'
expect_no_file treedefl.inc
expect_no_file preview.png

# The break key at the final wait: the scene and the snapshot are complete.
run break-final $'a\003' SYLVAXIS_SNAPSHOT=preview.png
expect_status 255
ends_with err '^C\n' || fail "console does not end with ^C"
cmp -s treedefl.inc "$scratch/scene.reference" || fail "scene differs from the unattended run's"
expect_golden_snapshot preview.png

# The presentation asked for, where it cannot be had: a window with no
# display (or in a build without one), said once.
run window '' SYLVAXIS_PREVIEW=window
expect_status 0
[ "$(grep -c 'SYLVAXIS_PREVIEW=window: ' err)" = 1 ] || fail "console: $(cat err)"
grep -qE 'this build has no window|no preview window \(neither DISPLAY nor WAYLAND_DISPLAY is set\); no preview is shown' err ||
  fail "console: $(cat err)"
scene_complete
run terminal-without-one '' SYLVAXIS_PREVIEW=terminal
expect_status 0
expect_err "standard error is not a terminal"
scene_complete
run unknown '' SYLVAXIS_PREVIEW=sideways
expect_status 0
expect_err "SYLVAXIS_PREVIEW=sideways is not auto, window, terminal or none"
run none '' SYLVAXIS_PREVIEW=none
expect_status 0
expect_no_err "SYLVAXIS_PREVIEW"

# A snapshot that cannot be written: a file fault after the scene is done.
run snapshot-fault '' SYLVAXIS_SNAPSHOT=missing/preview.png
expect_status 3
[ "$(cat out)" = 'Runtime error 003 at 0005:0010.' ] || fail "report: $(cat -v out)"
scene_complete

end_checks
