#!/usr/bin/env bash
# sylvaxis-mesh stopped by a signal while it writes: the temporary file it
# was writing is gone, so nothing but the scene stands in the folder; Ctrl-C
# (SIGINT) then ends it as it ends sylvaxis, with "^C" and exit code 255, and
# SIGTERM and SIGHUP end it by the signal. A large tree at many sides keeps it writing long
# enough to be stopped half way.
#   mesh_signal_test.sh SYLVAXIS SYLVAXIS_MESH BUILD_FOLDER
set -uo pipefail
exe=$(realpath "$1")
mesh=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/mesh_support.sh"

mkdir -p "$work/big"
printf 'stoplength=0.008\r\n# end\r\n' >"$work/big/tree.ini"
(cd "$work/big" && SYLVAXIS_PREVIEW=none "$exe" tree.ini </dev/null >/dev/null 2>&1) ||
  { echo "growing the tree failed" >&2; exit 1; }

# Only the scene is left in its own folder once the part files are moved.
folder_files() { find "$1" -mindepth 1 -maxdepth 1 ! -name treedefl.inc | sort; }
writing() { [ -n "$(folder_files "$dir")" ]; }
for signal in TERM INT HUP; do
  for ext in glb obj inc; do
    case="SIG$signal while writing .$ext"
    dir=$work/$signal-$ext
    mkdir -p "$dir"
    cp "$work/big/treedefl.inc" "$dir/"
    "$mesh" --sides=64 --leaf-sides=64 "$dir/treedefl.inc" "$dir/tree.$ext" 2>"$work/said.txt" &
    pid=$!
    wait_until "its temporary file" writing
    kill -"$signal" "$pid"
    wait "$pid"
    status=$?
    if [ "$signal" = INT ]; then
      [ "$status" -eq 255 ] || fail "$case: it ended with $status, not 255"
      [ "$(tail -n 1 "$work/said.txt")" = "^C" ] || fail "$case: its last line is not ^C: $(cat "$work/said.txt")"
    else
      [ "$status" -eq $((128 + $(kill -l "$signal"))) ] || fail "$case: it ended with $status, not by SIG$signal"
    fi
    left=$(folder_files "$dir")
    [ -z "$left" ] || fail "$case: left behind: $left"
  done
done

# Ctrl-C before anything is written, while it waits for a FIFO's writer,
# ends it the same way.
case="SIGINT while waiting for its scene"
mkfifo "$work/fifo"
"$mesh" "$work/fifo" "$work/fifo.glb" 2>"$work/said.txt" &
pid=$!
# Blocked in the FIFO's open, where the kernel says so; else after a second.
waiting() {
  local where
  where=$(cat "/proc/$pid/wchan" 2>/dev/null)
  [ "$where" = wait_for_partner ] || { [ "$where" = 0 ] && sleep 1; }
}
wait_until "the FIFO's open" waiting
kill -INT "$pid"
wait "$pid"
status=$?
[ "$status" -eq 255 ] || fail "$case: it ended with $status, not 255"
[ "$(cat "$work/said.txt")" = "^C" ] || fail "$case: it said $(cat "$work/said.txt")"

end_checks
