#!/usr/bin/env bash
# sylvaxis-forest --mesh glb writes forest.glb beside forest.pov: Blender
# imports it with one object an instance, every instance of a tree sharing
# its mesh (linked duplicates, not copies), each placed as forest.pov places
# the tree (blender_forest.py). The same forest gives the same bytes again,
# and a forest without meshes has no forest.glb. With --mesh inc, forest.pov
# places the trees' mesh2 includes and POV-Ray renders it.
#   mesh_forest_test.sh SYLVAXIS SYLVAXIS_MESH BUILD_FOLDER
set -uo pipefail
exe=$(realpath "$1")
mesh=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/mesh_support.sh"

skip_without blender it
skip_without povray it
forest=$(dirname "$exe")/sylvaxis-forest
printf '# The default tree.\r\n' >"$work/forest.ini"

case=forest
for out in one two; do
  (cd "$work" && timeout 60 "$forest" forest.ini 4 --instances 12 --mesh glb --out $out >$out.txt 2>&1) ||
    fail "sylvaxis-forest failed or took over 60 s: $(cat "$work/$out.txt")"
done
cmp -s "$work/one/forest.glb" "$work/two/forest.glb" || fail "two runs wrote two forest.glb files"
grep -q '"mesh": "forest.glb"' "$work/one/forest.json" || fail "forest.json does not name forest.glb"

case=Blender
if timeout 20 "${blender[@]}" -b --factory-startup --python-exit-code 1 -P "$here/clients/blender_forest.py" -- \
    "$work/one/forest.glb" "$work/one/forest.pov" >"$work/blender.txt" 2>&1; then
  grep '^FOREST' "$work/blender.txt"
else
  fail "Blender failed or took over 20 s: $(grep -v '^Read\|^Blender' "$work/blender.txt" | tail -n 3)"
fi

# With --mesh inc, forest.inc includes each tree's mesh2 in place of its
# cones, and POV-Ray renders forest.pov with them, warning of nothing.
case="mesh2"
(cd "$work" && timeout 60 "$forest" forest.ini 4 --instances 12 --mesh inc --out inc >inc.txt 2>&1) ||
  fail "sylvaxis-forest failed or took over 60 s: $(cat "$work/inc.txt")"
for k in 1 2 3 4; do
  grep -qx "#include \"treedefl_$k.mesh2.inc\"" "$work/inc/forest.inc" ||
    fail "forest.inc does not include tree $k's mesh2"
  head -n 1 "$work/inc/treedefl_$k.mesh2.inc" | grep -q 'as mesh2, from treedefl_'"$k"'.inc by sylvaxis-mesh' ||
    fail "treedefl_$k.mesh2.inc is not tree $k's mesh2"
done
if (cd "$work/inc" && timeout 20 povray +Iforest.pov +Oforest.png +W160 +H90 -D -V >povray.txt 2>&1); then
  grep -i 'warning\|error' "$work/inc/povray.txt" | grep -v 'Warning Stream' && fail "POV-Ray warned"
else
  fail "POV-Ray failed or took over 20 s: $(grep -i -m 3 error "$work/inc/povray.txt")"
fi

case="no meshes"
(cd "$work" && timeout 60 "$forest" forest.ini 2 --out bare >bare.txt 2>&1) || fail "sylvaxis-forest failed"
[ -e "$work/bare/forest.glb" ] && fail "a forest without meshes has a forest.glb"
end_checks
