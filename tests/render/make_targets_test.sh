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

# The README's POV-Ray scene renders the tree as examples/scene.pov does, the
# gallery's scene: the same camera and lights over a plainer sky. A scene
# without them renders black, some 89 of 255 away from it on average.
case=readme-scene
mkdir readme
(cd readme && SYLVAXIS_PREVIEW=none timeout 20 "$exe" </dev/null >/dev/null 2>&1) || fail "the default tree did not grow"
awk '/^### In POV-Ray/ { section = 1 } section && /^    / { print substr($0, 5); shown = 1; next }
     shown { exit }' "$top/README.md" >readme/tree.pov
grep -q 'object { Tree1' readme/tree.pov || fail "no scene found in the README: $(cat readme/tree.pov)"
for scene in tree "$top/examples/scene"; do
  (cd readme && timeout 20 povray +I"$scene.pov" +O"$(basename "$scene").png" +W80 +H60 +A0.3 -D -V >povray.txt 2>&1) ||
    fail "POV-Ray failed on $scene.pov: $(grep -i error readme/povray.txt | head -n 3)"
done
distance=$(/usr/bin/python3 - readme/tree.png readme/scene.png "$top/tests/render" <<'PY'
import sys
sys.path.insert(0, sys.argv[3])
from png_colours import pixels
a, b = list(pixels(sys.argv[1])), list(pixels(sys.argv[2]))
print(round(sum(abs(x - y) for p, q in zip(a, b) for x, y in zip(p, q)) / (3 * len(a))))
PY
)
[ "${distance:-255}" -lt 40 ] || fail "the README's scene is $distance of 255 away from examples/scene.pov's picture"

end_checks
