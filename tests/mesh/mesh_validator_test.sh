#!/usr/bin/env bash
# The Khronos glTF validator reports no error and no warning on the .glb and
# the .gltf of the default tree, every preset, the named-leaf tree and the
# trees with an empty part, and on the forest.glb of sylvaxis-forest (with
# and without --gpu-instancing), which three.js loads too, and on the levels
# of detail of --lod, and on the wind data of --wind. npm installs both from package-lock.json into the build
# tree.
#   mesh_validator_test.sh SYLVAXIS SYLVAXIS_MESH BUILD_FOLDER
set -uo pipefail
exe=$(realpath "$1")
mesh=$(realpath "$2")
build=$(realpath -m "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/mesh_support.sh"

node_packages validator
validator=$node_folder

grow_trees
files=()
for tree in "${trees[@]}" "${empty_trees[@]}"; do
  case=$tree
  convert "$tree" glb && files+=("$tree/tree.glb")
  convert "$tree" gltf && files+=("$tree/tree.gltf")
done
# The other leaf shape and fewer sides on the default tree.
mkdir -p "$work/card" && cp "$work/default/treedefl.inc" "$work/card/"
case=card
convert card glb --leaf=card --sides=3 --scale=0.5 && files+=("card/tree.glb")
# Levels of detail, of a whole tree and of a tree without branches.
for tree in default nobranches; do
  case=$tree-lod
  for ext in glb gltf; do
    "$mesh" --lod "$work/$tree/treedefl.inc" "$work/$tree/lod.$ext" 2>"$work/$tree/lod.txt" &&
      files+=("$tree/lod.$ext") || fail "sylvaxis-mesh --lod failed: $(cat "$work/$tree/lod.txt")"
  done
done

# Wind data in COLOR_0 (and the pivots): the default tree and its levels, the named-leaf
# tree, and the trees with an empty part (leaves on no branch).
for tree in default broadleaf noleaves nobranches; do
  case=$tree-wind
  for ext in glb gltf; do
    "$mesh" --wind "$work/$tree/treedefl.inc" "$work/$tree/wind.$ext" 2>"$work/$tree/wind.txt" &&
      files+=("$tree/wind.$ext") || fail "sylvaxis-mesh --wind failed: $(cat "$work/$tree/wind.txt")"
  done
done
case=default-wind-lod
for ext in glb gltf; do
  "$mesh" --wind --lod "$work/default/treedefl.inc" "$work/default/wind-lod.$ext" \
    2>"$work/default/wind.txt" && files+=("default/wind-lod.$ext") ||
    fail "sylvaxis-mesh --wind --lod failed: $(cat "$work/default/wind.txt")"
done
# The wind data under an attribute of its own, also in levels.
case=default-wind-attribute
for options in "--wind-attribute=_WIND" "--wind-attribute=_WIND --lod"; do
  name=own$([[ $options == *lod* ]] && echo -lod)
  # shellcheck disable=SC2086
  "$mesh" $options "$work/default/treedefl.inc" "$work/default/$name.gltf" \
    2>"$work/default/wind.txt" && files+=("default/$name.gltf") ||
    fail "sylvaxis-mesh $options failed: $(cat "$work/default/wind.txt")"
done

# A forest of 4 trees in 12 instances, every instance a node using its
# tree's mesh; the same forest through EXT_mesh_gpu_instancing, one node a
# tree, and in cells of the ground with the trees' materials shared; and in
# levels of detail (EXT_mesh_lod).
forest=$(dirname "$exe")/sylvaxis-forest
printf '# The default tree.\r\n' >"$work/forest.ini"
declare -A forest_options=([forest]="" [gpu]="--gpu-instancing --cells 1"
                           [cells]="--gpu-instancing --shared-materials"
                           [lod]="--mesh-option=--lod --shared-materials")
for out in forest gpu cells lod; do
  case=$out
  # shellcheck disable=SC2086
  if (cd "$work" && timeout 60 "$forest" forest.ini 4 --instances 12 --mesh glb --out $out \
        ${forest_options[$out]} >$out.txt 2>&1); then
    files+=("$out/forest.glb")
  else
    fail "sylvaxis-forest failed or took over 60 s: $(cat "$work/$out.txt")"
  fi
done

case=validator
if ! report=$(cd "$work" && NODE_PATH="$validator/node_modules" node "$here/validate_gltf.js" "${files[@]}"); then
  fail "the validator found errors or warnings"
fi
echo "$report"
echo "${#files[@]} files validated"

# three.js loads the forests: one geometry a part of a tree, shared by all
# its instances; one mesh object a part of an instance (of its first level,
# for the levels), or with the extension one instanced mesh a part of a tree
# (or of a tree in a cell); all drawing the forest in one box.
case=three.js
if [ -s "$work/forest/forest.glb" ] && [ -s "$work/gpu/forest.glb" ]; then
  # A module finds three from its own folder (NODE_PATH is for require).
  cp "$here/load_three.mjs" "$validator/"
  if loaded=$(cd "$work" && timeout 20 node "$validator/load_three.mjs" forest/forest.glb gpu/forest.glb \
      cells/forest.glb lod/forest.glb 2>&1); then
    echo "$loaded"
    grep -q '^THREE forest/forest.glb: 24 meshes, 8 geometries, 24 drawn, ' <<<"$loaded" ||
      fail "the forest's instances do not share their trees' geometries"
    grep -q '^THREE gpu/forest.glb: 8 meshes, 8 geometries, 24 drawn, ' <<<"$loaded" ||
      fail "the instanced forest is not one instanced mesh a part of a tree"
    grep -q '^THREE cells/forest.glb: [0-9]* meshes, 8 geometries, 24 drawn, ' <<<"$loaded" ||
      fail "the forest in cells does not draw every instance from its trees' geometries"
    grep -q '^THREE lod/forest.glb: 24 meshes, 8 geometries, 24 drawn, ' <<<"$loaded" ||
      fail "the forest of levels does not draw one level an instance"
    [ "$(sed -n 's/.* box //p' <<<"$loaded" | sort -u | wc -l)" = 1 ] ||
      fail "the two forests fill two boxes"
  else
    fail "three.js could not load the forests or took over 20 s: $loaded"
  fi
fi
end_checks
