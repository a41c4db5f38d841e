#!/usr/bin/env bash
# The plan's lines are safe to run however they are run: each is one line
# whatever bytes the names hold, runs in a subshell from any folder (so
# `sh plan.txt` works), takes every name as a name and never an option, and
# removes a work folder only when it is the forest's own. Each way of running
# it gives the trees the built-in runner grows, byte for byte.
#   forest_plan_test.sh SYLVAXIS
set -uo pipefail
exe=$(realpath "$1")
forest=$(dirname "$exe")/sylvaxis-forest
mesher=$(dirname "$exe")/sylvaxis-mesh
if ! command -v parallel >/dev/null; then
  echo "SKIP: GNU parallel is not installed (scripts/install-deps.sh test installs it)"
  exit 77
fi
source "$(dirname "$0")/../support/script_support.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1

# A stem that starts with "-", as an option would.
printf '%s\r\n' 'startlength=0.2' 'file=-rf.inc' 'name=Oak' 'branches=5' '#' >p.ini
count=3

case=newline-in-out
# A folder name with a newline and a command after it.
out=$'x\ntouch pwned #'
"$forest" --plan p.ini $count --out "$out" >plan.txt || fail "no plan"
[ "$(wc -l <plan.txt)" -eq $count ] || fail "the plan has $(wc -l <plan.txt) lines, not $count"
LC_ALL=C grep -q '[^ -~]' plan.txt && fail "the plan holds bytes that are not printable ASCII"
parallel -j 2 <plan.txt 2>err.txt || fail "parallel failed: $(cat err.txt)"
sed -n 2p plan.txt | sh || fail "the Slurm way failed on line 2"
[ -e "$out/work" ] && fail "the lines left the work folder"
[ -e pwned ] && fail "a command of the plan ran text of the folder's name"
"$forest" --assemble "$out" 2>err.txt || fail "--assemble failed: $(cat err.txt)"
"$forest" p.ini $count --out built 2>/dev/null || fail "the built-in runner failed"
diff -r built "$out" >diff.txt || fail "the files differ: $(head -c 2000 diff.txt)"

case=sh-whole-plan
# From another folder than the one the plan was made in: every line starts
# and ends where sh stands.
"$forest" --plan p.ini $count --out 'by sh' >sh-plan.txt
mkdir elsewhere
(cd elsewhere && sh ../sh-plan.txt 2>../err.txt) || fail "sh plan.txt failed: $(cat err.txt)"
[ -z "$(ls -A elsewhere)" ] || fail "a tree landed where sh ran: $(ls -A elsewhere)"
"$forest" --assemble 'by sh' 2>err.txt || fail "--assemble failed: $(cat err.txt)"
grep -q "assembled $count trees" err.txt || fail "not every tree: $(cat err.txt)"
diff -r built 'by sh' >diff.txt || fail "the files differ: $(head -c 2000 diff.txt)"

case=dash-stem-with-mesh
if [ -x "$mesher" ]; then
  "$forest" --plan p.ini 2 --out 'meshes by sh' --mesh obj >mesh-plan.txt
  sh mesh-plan.txt 2>err.txt || fail "the plan with meshes failed: $(cat err.txt)"
  "$forest" --assemble 'meshes by sh' 2>/dev/null || fail "--assemble failed"
  "$forest" p.ini 2 --out 'meshes built' --mesh obj 2>err.txt || fail "built-in: $(cat err.txt)"
  diff -r 'meshes built' 'meshes by sh' >diff.txt || fail "the files differ: $(head -c 2000 diff.txt)"
  [ -s 'meshes by sh/-rf_1.mtl' ] || fail "the .obj's materials were not moved beside it"
fi

case=non-ascii-mesh-option
# A word with a byte beyond ASCII is made by printf: one that starts with
# "-" (a mesh option, a stem that starts with "-") must not be taken for an
# option of printf, under dash, bash and GNU parallel alike.
if [ -x "$mesher" ]; then
  printf '%s\r\n' 'startlength=0.2' 'file=-Bäume.inc' 'name=Oak' 'branches=5' '#' >umlaut.ini
  "$forest" umlaut.ini 1 --out leaf 2>/dev/null || fail "no tree to draw a leaf from"
  "$mesher" --leaf=card 'leaf/-Bäume_1.inc' leaf.obj 2>/dev/null || fail "no leaf image"
  mv leaf_leaf.png 'Blätter.png'
  options=(--mesh glb --mesh-option=--leaf=card --mesh-option=--leaf-texture=Blätter.png)
  "$forest" umlaut.ini 2 --out 'umlaut built' "${options[@]}" 2>err.txt || fail "built-in: $(cat err.txt)"
  for way in dash bash parallel; do
    "$forest" --plan umlaut.ini 2 --out "umlaut by $way" "${options[@]}" >umlaut-plan.txt
    if [ $way = parallel ]; then
      parallel -j 2 <umlaut-plan.txt 2>err.txt || fail "$way: the plan failed: $(cat err.txt)"
    else
      $way umlaut-plan.txt 2>err.txt || fail "$way: the plan failed: $(cat err.txt)"
    fi
    [ -e "umlaut by $way/work" ] && fail "$way: the lines left the work folder"
    "$forest" --assemble "umlaut by $way" 2>/dev/null || fail "$way: --assemble failed"
    diff -r 'umlaut built' "umlaut by $way" >diff.txt || fail "$way: the files differ: $(head -c 2000 diff.txt)"
  done
fi

case=foreign-work-folders
# A folder of the user's at a work folder's name, and a link at the work
# root: the lines refuse, name the folder, and leave everything as it was.
mkdir -p home/work/1 victim/2
echo precious >home/work/1/precious.txt
echo thesis >victim/2/thesis.tex
"$forest" --plan p.ini 2 --out home >home-plan.txt
sed -n 1p home-plan.txt | sh 2>err.txt && fail "line 1 ran over a folder not its own"
grep -qF "home/work/1 is not a work folder of this forest" err.txt || fail "no refusal: $(cat err.txt)"
[ "$(cat home/work/1/precious.txt)" = precious ] || fail "the user's file is gone"
mkdir linked && ln -s ../victim linked/work
"$forest" --plan p.ini 2 --out linked | sed -n 2p | sh 2>err.txt && fail "a line ran through a link"
grep -qF "linked/work is a link" err.txt || fail "no refusal: $(cat err.txt)"
[ "$(cat victim/2/thesis.tex)" = thesis ] || fail "the file behind the link is gone"
# The forest's own work folder, left by a failed run, is removed and grown again.
"$forest" --plan p.ini 1 --out own --keep-parts | sh || fail "--keep-parts line failed"
"$forest" --plan p.ini 1 --out own | sh 2>err.txt || fail "its own work folder refused: $(cat err.txt)"
[ -e own/work/1 ] && fail "its own work folder was left"

end_checks
