#!/usr/bin/env bash
# What make render, make mesh and make forest show: the scripts they run
# keep the dialogue to themselves but show the program's own lines of
# warning, naming the user's file, so a file that sets nothing never
# silently grows the default tree.
#   bash make_targets_test.sh PATH-TO-SYLVAXIS
set -u
exe=$(realpath "$1")
build=$(dirname "$exe")
top=$(realpath "$(dirname "$0")/../..")
command -v povray >/dev/null || { echo "skipped: povray is needed (scripts/install-deps.sh test)"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# shellcheck source-path=SCRIPTDIR source=../support/script_support.sh
source "$(dirname "$0")/../support/script_support.sh"
cd "$scratch" || exit 1

printf 'branches=4\nrandom=3\n' >lf.ini
printf 'random=3\r\n# end\r\nbranches=4\n' >appended.ini
lf_warning="sylvaxis: $scratch/lf.ini has LF line ends and no CR: it reads as one line and sets nothing; convert it with unix2dos (Debian package dos2unix) or sed -i 's/\$/\\r/'"
appended_warning="sylvaxis: $scratch/appended.ini: the last line, \"branches=4\\x0a\", is never applied: its lines end with LF and no CR, which ends no line here; convert the file with unix2dos (Debian package dos2unix) and keep a comment line last"

# check_shown WHAT WARNING COMMAND...: the command succeeds, and its console
# is the warning and nothing else of the program's.
check_shown() {
  local warning=$2
  shift 2
  timeout 20 "$@" >out.txt 2>err.txt || { fail "it failed: $(cat err.txt)"; return; }
  [ "$(cat err.txt)" = "$warning" ] || fail "the console shows: $(cat err.txt)"
}

for file in lf appended; do
  warning=${file}_warning
  case=render-$file
  check_shown "$case" "${!warning}" "$top/scripts/render.sh" "$exe" "$file.ini" tree.png 64 48
  grep -qx "rendered $scratch/tree.png" out.txt || fail "it says: $(cat out.txt)"
  if [ -x "$build/sylvaxis-mesh" ]; then
    case=mesh-$file
    check_shown "$case" "${!warning}" "$top/scripts/mesh.sh" "$build" "$file.ini" tree.glb
    grep -qx "wrote tree.glb" out.txt || fail "it says: $(cat out.txt)"
  fi
done

# The forest reads the file itself and refuses one that sets nothing; a
# warning it gives goes through as well.
case=forest-appended
check_shown "$case" "${appended_warning//$scratch\//}
sylvaxis-forest: 2 trees (2 grown now) in forest/forest.pov" \
  "$top/scripts/forest.sh" "$build/sylvaxis-forest" appended.ini 2 forest.png 64 48

end_checks
