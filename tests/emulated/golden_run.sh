#!/usr/bin/env bash
# The default run of a build for another CPU, under its emulator, against
# the golden files: the part files byte for byte, the scene file after its
# first line, the preview's snapshot by what it shows and the exit code, once
# for each thread count.
#   golden_run.sh GOLDEN_DIR THREADS,... EMULATOR... EXE
# A run that hangs is ended after 20 s (the default tree takes well under
# one, emulated) and reported as such.
set -euo pipefail
golden=$(cd "$1" && pwd)
IFS=, read -r -a thread_counts <<<"$2"
shift 2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for threads in "${thread_counts[@]}"; do
  dir="$work/$threads"
  mkdir "$dir"
  status=0
  (cd "$dir" && SYLVAXIS_PREVIEW=none SYLVAXIS_SNAPSHOT=preview.png SYLVAXIS_THREADS=$threads \
    timeout -s KILL 20 "$@" </dev/null >console.txt 2>&1) || status=$?
  if [ "$status" -eq 137 ]; then
    echo "$threads threads: no end after 20 s"
    failed=1
    continue
  fi
  if [ "$status" -ne 0 ]; then
    echo "$threads threads: exit code $status"
    cat "$dir/console.txt"
    failed=1
    continue
  fi
  for name in 'temp1.$$$' 'temp2.$$$'; do
    cmp "$dir/$name" "$golden/$name" || failed=1
  done
  cmp <(tail -n +2 "$dir/treedefl.inc") <(tail -n +2 "$golden/treedefl.inc") ||
    { echo "$threads threads: treedefl.inc differs"; failed=1; }
  python3 "$here/../golden/pngdiff.py" "$dir/preview.png" "$golden/preview.png" >/dev/null ||
    { echo "$threads threads: preview.png differs"; failed=1; }
  [ "$failed" -ne 0 ] || echo "$threads threads: the golden files"
done
exit "$failed"
