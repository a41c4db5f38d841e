#!/usr/bin/env bash
# sylvaxis-forest on a real terminal: tmux runs it on an 80 x 24 pane. It
# shows a progress line while the trees grow; Ctrl-C stops it with exit code
# 255, leaves only complete trees and no sylvaxis running, and gives the
# terminal back as it was; the same command then grows only the rest.
#   bash forest_terminal_test.sh PATH-TO-SYLVAXIS
set -u
exe=$(realpath "$1")
forest=$(dirname "$exe")/sylvaxis-forest
command -v tmux >/dev/null || { echo "skipped: tmux is needed (scripts/install-deps.sh test)"; exit 77; }
scratch=$(mktemp -d)
sock=sylvaxis-forest-$$
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$scratch"' EXIT
# shellcheck source-path=SCRIPTDIR source=../support/script_support.sh
source "$(dirname "$0")/../support/script_support.sh"
wait_seconds=60

# Trees of about a tenth of a second each, one at a time: a run of a few
# seconds to stop.
mkdir "$scratch/stop"
printf 'stoplength=0.008\r\n#\r\n' >"$scratch/stop/p.ini"
out=$scratch/stop/forest
start_in_pane stop "$forest" "$scratch/stop/p.ini" 60 --jobs 1 --out "$out"
progress_shown() { screen | grep -qE '^sylvaxis-forest: [0-9]+ of 60 trees, [0-9.]+ trees/s, [0-9]+ s left'; }
wait_until "the progress line" progress_shown
keys C-c
wait_until "the end of the run" finished
expect_status 255
expect_pane_given_back
screen | grep -q '^sylvaxis-forest: stopped: [0-9]* of 60 trees complete' ||
  fail "no word of the stop: $(screen)"
[ -e "$out/work" ] && fail "the running trees left their work folders"
for tree in $(pgrep -x sylvaxis); do
  readlink "/proc/$tree/cwd" | grep -qF "$out" && fail "a tree is still running"
done
complete=$(find "$out" -name 'treedefl_*.ini' | wc -l)
[ "$complete" -gt 0 ] && [ "$complete" -lt 60 ] || fail "$complete trees complete after the stop"

# The same command again, on a terminal of its own: only the rest grows.
start_in_pane resume "$forest" "$scratch/stop/p.ini" 60 --jobs 4 --out "$out"
wait_until "the end of the second run" finished
expect_status 0
screen | grep -qF "60 trees ($((60 - complete)) grown now)" || fail "not only the rest grew: $(screen)"
expect_pane_given_back

end_checks
