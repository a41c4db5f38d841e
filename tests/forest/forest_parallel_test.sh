#!/usr/bin/env bash
# The plan run by another engine gives the forest that the built-in runner
# grows, byte for byte: GNU parallel over the whole plan (parallel -j 4), and
# a Slurm job array's way, one line of the plan per task, then --assemble.
# The parameter file's bytes and the folders are chosen to need quoting.
#   forest_parallel_test.sh SYLVAXIS
set -uo pipefail
exe=$(realpath "$1")
forest=$(dirname "$exe")/sylvaxis-forest
if ! command -v parallel >/dev/null; then
  echo "SKIP: GNU parallel is not installed (scripts/install-deps.sh test installs it)"
  exit 77
fi
source "$(dirname "$0")/../support/script_support.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1

# A comment with every character a shell or printf would take for its own,
# a file value with a quote and a folder in it, and a last line never applied.
printf '%s\r\n' "# it's 100% \"quoted\": \$(touch pwned) \`touch pwned\` \\n \\\\ ;&|<>*?" \
  'startlength=0.2' "file=my trees/o'ak.inc" 'name=Oak' 'branches=5' | head -c -2 >'my params.ini'

count=8
case=builtin
"$forest" 'my params.ini' $count --out 'built in' --jobs 3 2>"$scratch/err" ||
  fail "the built-in runner failed: $(cat "$scratch/err")"

case=parallel
"$forest" --plan 'my params.ini' $count --out 'by parallel' >plan.txt || fail "no plan"
[ "$(wc -l <plan.txt)" -eq $count ] || fail "the plan has $(wc -l <plan.txt) lines, not $count"
parallel -j 4 <plan.txt || fail "a command of the plan failed"
"$forest" --assemble 'by parallel' 2>"$scratch/err" || fail "--assemble failed: $(cat "$scratch/err")"
diff -r 'built in' 'by parallel' >diff.txt || fail "the files differ: $(head -c 2000 diff.txt)"
[ -e "by parallel/work" ] && fail "the work folder is left"
[ -e pwned ] && fail "a command of the plan ran text of the parameter file"

case=slurm-array
"$forest" --plan 'my params.ini' $count --out 'by array' --keep-parts >array-plan.txt
for task in $(seq $count); do
  SLURM_ARRAY_TASK_ID=$task bash -c 'sed -n "${SLURM_ARRAY_TASK_ID}p" array-plan.txt | sh' ||
    fail "array task $task failed"
done
"$forest" --assemble 'by array' 2>/dev/null || fail "--assemble failed"
"$forest" 'my params.ini' $count --out 'built in, kept' --keep-parts 2>/dev/null
diff -r 'built in, kept' 'by array' >diff.txt || fail "the files differ: $(head -c 2000 diff.txt)"
[ -e "by array/work/$count/temp1.\$\$\$" ] || fail "the part files were not kept"

case=resume
# The built-in runner finds the plan's trees complete.
out=$("$forest" 'my params.ini' $count --out 'by parallel' 2>&1)
grep -qF "(0 grown now)" <<<"$out" || fail "trees grown again: $out"

end_checks
