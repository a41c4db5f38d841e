#!/usr/bin/env bash
# The forest's own threads leave what its sylvaxis processes leave, byte for
# byte: the trees and meshes that complete, and for each tree that fails its
# work folder (console.txt, report.txt, the part files and what was written)
# and its lines on standard error, for a runtime error (a file past the file
# size limit, which fails the one tree alone), a converter that fails, and a
# tree that sylvaxis refuses (one that cannot fit on its disk, on a small
# tmpfs of a mount namespace of its own, where the machine gives one).
#   forest_threads_test.sh SYLVAXIS
set -uo pipefail
exe=$(realpath "$1")
script=$(realpath "$0")
forest=$(dirname "$exe")/sylvaxis-forest
mesher=$(dirname "$exe")/sylvaxis-mesh
source "$(dirname "$0")/../support/script_support.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
printf '#\r\n' >default.ini  # default trees: scenes of 126 to 238 kB

# Grows the forest in threads/ and in processes/ alike (`limit`: the file
# size limit in kB, or unlimited), then compares the two folders and the
# two forests' standard error (its lines sorted when `any_order` is set:
# trees on several threads fail in any order).
compare() {
  local case=$1 limit=$2
  shift 2
  local runner
  for runner in threads processes; do
    mkdir -p "$case/$runner"
    local words=("$@")
    [ "$runner" = processes ] && words+=(--processes)
    # Past the limit a write fails (EFBIG) instead of the signal ending the
    # program: the runtime error a full disk gives.
    (cd "$case/$runner" && trap '' XFSZ && ulimit -f "$limit" &&
      timeout 20 "$forest" ../../default.ini "${words[@]}" 2>../$runner.err)
    echo $? >"$case/$runner.exit"
    [ "$(cat "$case/$runner.exit")" = 124 ] && fail "$case: the forest ($runner) hung"
  done
  diff -r "$case/threads" "$case/processes" >"$case/diff.txt" ||
    fail "$case: the threads' files differ from the processes' files: $(head -c 2000 "$case/diff.txt")"
  if [ -n "${any_order-}" ]; then
    for runner in threads processes; do
      sort "$case/$runner.err" >"$case/$runner.sorted" && mv "$case/$runner.sorted" "$case/$runner.err"
    done
  fi
  diff "$case/threads.err" "$case/processes.err" >"$case/diff.txt" ||
    fail "$case: the threads' lines differ from the processes': $(head -c 2000 "$case/diff.txt")"
  cmp -s "$case/threads.exit" "$case/processes.exit" ||
    fail "$case: exit $(cat "$case/threads.exit") in threads, $(cat "$case/processes.exit") in processes"
}

if [ "${2-}" != --refused ]; then
# Trees 2, 3, 4 and 7 pass 190 kB: their scenes fail with runtime error 101,
# the others complete.
compare limit 190 8 --jobs 1
grep -q 'tree 3 (treedefl_3.inc) failed: sylvaxis ended with exit code 101: Runtime error 101 at 0004:' \
  limit/threads.err || fail "limit: no runtime error: $(cat limit/threads.err)"
[ -f limit/threads/forest/treedefl_5.ini ] || fail "limit: tree 5 did not complete"
[ -s limit/threads/forest/work/3/report.txt ] || fail "limit: tree 3 left no report"
# Where SIGXFSZ is not ignored, the forest ignores it while its threads grow
# trees: the signal would end the whole forest, not the one tree.
case=signal
mkdir signal
(cd signal && ulimit -f 190 && timeout 20 "$forest" ../default.ini 4 --jobs 2 2>err.txt)
status=$?
[ $status = 1 ] || fail "exit $status: $(cat signal/err.txt)"
grep -q 'tree 3 (treedefl_3.inc) failed: sylvaxis ended with exit code 101: ' signal/err.txt ||
  fail "no runtime error: $(cat signal/err.txt)"
[ -f signal/forest/treedefl_1.ini ] || fail "tree 1 did not complete"
# In any order, on several threads, the files are the same.
any_order=1 compare jobs 190 8 --jobs 4
if [ -x "$mesher" ]; then
  # Trees 2, 3 and 4 have meshes past 1400 kB: their converters fail.
  compare mesh 1400 6 --jobs 1 --mesh glb
  grep -q 'tree 2 (treedefl_2.inc) failed: sylvaxis-mesh ended with exit code 1: ' mesh/threads.err ||
    fail "mesh: no converter failed: $(cat mesh/threads.err)"
  [ -f mesh/threads/forest/treedefl_5.glb ] || fail "mesh: tree 5 has no mesh"
fi
fi

# A disk of 100 kB holds no default tree: sylvaxis refuses each before it
# writes a record (exit code 1, its message last on its console). The
# script runs itself again in a mount namespace of its own for it.
if [ "${2-}" = --refused ]; then
  mkdir -p refused/threads refused/processes
  mount -t tmpfs -o size=100k tmpfs refused/threads || exit 77
  mount -t tmpfs -o size=100k tmpfs refused/processes || exit 77
  compare refused unlimited 2 --jobs 1
  grep -q 'tree 2 (treedefl_2.inc) failed: sylvaxis ended with exit code 1: Error: the tree cannot fit on the disk' \
    refused/threads.err || fail "no refusal: $(cat refused/threads.err)"
  umount refused/threads refused/processes
  end_checks
  exit
fi
case=refused
if unshare -m true 2>/dev/null; then
  unshare -m bash "$script" "$exe" --refused >refused.out 2>&1
  status=$?
  [ $status = 77 ] || [ $status = 0 ] || fail "$(cat refused.out)"
else
  echo "no mount namespace here: the refused trees are not compared"
fi
end_checks
