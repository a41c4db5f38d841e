#!/usr/bin/env bash
# A Slurm job array cut short, as scancel leaves one: tasks that never ran,
# one stopped while its tree grew (killed with its whole process group), one
# whose tree failed. --assemble refuses, names every missing tree, writes no
# forest file; the missing-only plan holds exactly their lines; run as an
# array again, it makes the forest the built-in runner grows, byte for byte.
# Each task runs the README's --wrap command with sh, as sbatch does, from
# the folder the array was submitted from.
#   forest_resume_test.sh SYLVAXIS
set -uo pipefail
exe=$(realpath "$1")
forest=$(dirname "$exe")/sylvaxis-forest
source "$(dirname "$0")/../support/script_support.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1

printf '%s\r\n' 'startlength=0.2' 'file=fir.inc' 'name=Fir' 'branches=5' '#' >p.ini
out="$scratch/shared forest"
count=8
"$forest" p.ini $count --out built 2>/dev/null || fail "the built-in runner failed"

# array TASKS WRAP: tasks 1 to TASKS of an array, one after another, each
# `sh -c WRAP` with its SLURM_ARRAY_TASK_ID.
array() {
  local task
  for task in $(seq "$1"); do
    SLURM_ARRAY_TASK_ID=$task sh -c "$2" 2>>tasks.err
  done
}

case=cancelled
"$forest" --plan p.ini $count --out "$out" >plan.txt || fail "no plan"
# Tasks 1 to 3 ran; 4 was stopped while its tree grew; 5 failed; 6 to 8 never ran.
array 3 'sed -n "${SLURM_ARRAY_TASK_ID}p" plan.txt | sh'
cat >stopped.sh <<EOF
#!/bin/sh
"$exe" "\$@" && : >"$scratch/growing" && exec sleep 60
EOF
cat >failing.sh <<'EOF'
#!/bin/sh
printf 'Runtime error 101 at 0006:0002.\r\n'
exit 101
EOF
chmod +x stopped.sh failing.sh
SYLVAXIS="$scratch/stopped.sh" setsid sh -c "$(sed -n 4p plan.txt)" 2>/dev/null &
task=$!
wait_until "tree 4 to grow" test -e growing
kill -KILL -- -"$task"
wait "$task" 2>/dev/null
SYLVAXIS="$scratch/failing.sh" sh -c "$(sed -n 5p plan.txt)" 2>failed.err &&
  fail "the failing tree's line ended with exit code 0"
grep -qF "sylvaxis-forest: tree 5 (fir_5.inc) failed: sylvaxis ended with exit status 101" failed.err ||
  fail "the failed tree is not named on standard error: $(cat failed.err)"
grep -qF "Runtime error 101 at 0006:0002." failed.err || fail "no report on standard error"
[ -d "$out/work/4" ] && [ -s "$out/work/5/report.txt" ] || fail "the work folders are gone"

"$forest" --assemble "$out" 2>err.txt
status=$?
[ $status -eq 1 ] || fail "--assemble ended with exit code $status: $(cat err.txt)"
grep -qF "trees 4 to 8 of 8 in $out are missing or incomplete; no forest files were written" err.txt ||
  fail "the missing trees are not named: $(cat err.txt)"
grep -qF -- "--missing\` prints the commands of just these trees" err.txt ||
  fail "no word on how to grow them: $(cat err.txt)"
grep -qF "trees 4, 5 left a work folder in $out/work" err.txt ||
  fail "the kept work folders are not named: $(cat err.txt)"
for file in forest.inc forest.pov forest.json; do
  [ -e "$out/$file" ] && fail "--assemble wrote $file"
done

case=missing-only
"$forest" --plan p.ini $count --out "$out" --missing >rest.txt 2>err.txt || fail "no missing-only plan"
grep -qF "5 of 8 trees in $out are missing or incomplete" err.txt || fail "$(cat err.txt)"
# Exactly the lines of the trees that are missing, as the whole plan has them.
sed -n 4,8p plan.txt | cmp -s - rest.txt || fail "the missing-only plan is not lines 4 to 8 of the plan"
before=$(stat -c %Y.%s "$out/fir_2.inc")
array "$(wc -l <rest.txt)" 'sed -n "${SLURM_ARRAY_TASK_ID}p" rest.txt | sh'
[ "$(stat -c %Y.%s "$out/fir_2.inc")" = "$before" ] || fail "a complete tree was grown again"
"$forest" --assemble "$out" 2>err.txt || fail "--assemble failed: $(cat err.txt)"
diff -r built "$out" >diff.txt || fail "the forests differ: $(head -c 2000 diff.txt)"
"$forest" --plan p.ini $count --out "$out" --missing >rest.txt 2>err.txt
[ -s rest.txt ] && fail "the complete forest still has lines to run"
grep -qF "0 of 8 trees in $out are missing or incomplete: nothing to plan" err.txt || fail "$(cat err.txt)"

case=lines-per-task
# A plan longer than an array may be: several lines a task, by the
# commands of docs/forest.md, run by a stand-in for sbatch --wait (each task
# in turn, failing when a task fails). A task whose middle line fails runs
# its other lines and fails; the resubmission grows only that tree.
awk '/--wrap .i=\$SLURM_ARRAY_TASK_ID$/ { n++; grab = 1 }
     grab { print substr($0, 5) >("submit" n ".sh") }
     grab && /'"'"'$/ { grab = 0 }' "$(dirname "$0")/../../docs/forest.md"
[ -s submit1.sh ] && [ -s submit2.sh ] || fail "docs/forest.md has no commands for several lines a task"
sbatch() {
  local argument tasks status=0 task
  for argument; do
    case $argument in --array=*) tasks=${argument#--array=1-} tasks=${tasks%\%*} ;; esac
  done
  for task in $(seq "$tasks"); do
    SLURM_ARRAY_TASK_ID=$task sh -c "${!#}" || status=1
  done
  return $status
}
printf '#!/bin/sh\ngrep -q "^name=Fir_5" tree.ini && exit 101\nexec "%s" "$@"\n' "$exe" >fifth.sh
chmod +x fifth.sh
"$forest" p.ini 12 --out built12 2>/dev/null || fail "the built-in runner failed"
"$forest" --plan p.ini 12 --out "$scratch/split" >plan.txt
# The docs' array is 1000 tasks: those past the plan's 12 lines run none.
SYLVAXIS="$scratch/fifth.sh" source submit1.sh 2>failed.err &&
  fail "the task whose fifth line failed ended with exit code 0"
grep -qF "tree 5 (fir_5.inc) failed" failed.err || fail "the failed tree is not named: $(cat failed.err)"
"$forest" --plan p.ini 12 --out "$scratch/split" --missing >rest.txt 2>err.txt
sed -n 5p plan.txt | cmp -s - rest.txt || fail "not only tree 5 is missing: $(cat err.txt)"
source submit2.sh 2>>tasks.err || fail "the resubmission failed"
"$forest" --assemble "$scratch/split" 2>err.txt || fail "--assemble failed: $(cat err.txt)"
diff -r built12 "$scratch/split" >diff.txt || fail "the forests differ: $(head -c 2000 diff.txt)"

case=failing-mesh
# The mesh step's failure is named as the tree's is, and the tree stays
# missing (a plan with meshes needs sylvaxis-mesh built beside the forest).
if [ -x "$(dirname "$exe")/sylvaxis-mesh" ]; then
  "$forest" --plan p.ini 1 --out "$scratch/meshes" --mesh glb >plan.txt
  SYLVAXIS_MESH="$scratch/failing.sh" sh plan.txt 2>failed.err &&
    fail "the failing mesh's line ended with exit code 0"
  grep -qF "tree 1 (fir_1.inc) failed: sylvaxis-mesh ended with exit status 101" failed.err ||
    fail "the failed mesh is not named on standard error: $(cat failed.err)"
  "$forest" --assemble "$scratch/meshes" 2>err.txt && fail "a tree without its mesh was assembled"
  grep -qF "tree 1 of 1 in $scratch/meshes is missing or incomplete" err.txt || fail "$(cat err.txt)"
fi

[ -s tasks.err ] && fail "a task wrote to its error output: $(head -c 1000 tasks.err)"
end_checks
