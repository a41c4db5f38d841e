#!/usr/bin/env bash
# Blender, in background mode, imports the .glb and the .obj of the default
# tree, every preset and the tree without leaves: one mesh object a part,
# named as the parts are, each with one UV layer, the pieces' face counts,
# and the bounds of the tree as POV-Ray places it. Both importers turn y-up
# files to Blender's z-up, (x, y, z) to (x, -z, y), so POV-Ray's <x, y, z>
# stands at (x, z, y): a mirrored tree would show its z bounds reversed.
# The files are --closed, so that every branch's piece is the same.
#   mesh_blender_test.sh SYLVAXIS SYLVAXIS_MESH BUILD_FOLDER
set -uo pipefail
exe=$(realpath "$1")
mesh=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/mesh_support.sh"

skip_without blender it

grow_trees
files=()
for tree in "${trees[@]}" noleaves; do
  case=$tree
  convert "$tree" glb --closed && files+=("$work/$tree/tree.glb")
  convert "$tree" obj --closed && files+=("$work/$tree/tree.obj")
  python3 "$here/measures/scene_bounds.py" "$work/$tree/treedefl.inc" >"$work/$tree/bounds.txt"
done

case=blender
start=$SECONDS
if ! "${blender[@]}" -b --factory-startup --python-exit-code 1 -P "$here/clients/blender_import.py" -- "${files[@]}" \
    >"$work/blender.txt" 2>&1; then
  fail "Blender failed: $(grep -i -m 5 error "$work/blender.txt")"
fi
echo "Blender imported ${#files[@]} files in $((SECONDS - start)) s"

grep '^MESH ' "$work/blender.txt" | sed 's/^MESH //' >"$work/imports.json"
if ! python3 "$here/measures/check_imports.py" "$work" "$branch_triangles" "$leaf_triangles" <"$work/imports.json"; then
  fail "an import is not the tree"
fi
end_checks
