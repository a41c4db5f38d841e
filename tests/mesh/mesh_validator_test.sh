#!/usr/bin/env bash
# The Khronos glTF validator reports no error and no warning on the .glb and
# the .gltf of the default tree, every preset, the named-leaf tree and the
# trees with an empty part, and on the forest.glb of sylvaxis-forest (with
# and without --gpu-instancing), which three.js loads too, and on the levels
# of detail of --lod, and on the wind data of --wind, on names that are not
# UTF-8, carried over as Latin-1's characters, and on leaves several to a
# twig, sized, turned and coloured. npm installs both from package-lock.json
# into the build tree.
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

# Texts that are not UTF-8 reach the JSON as Latin-1's characters, and
# UTF-8 ones as they are: a tree named in Latin-1 and one named in UTF-8,
# each from a scene file and with a colours file named in Latin-1.
declare -A names=([latin1]=Eiche$'\xfc' [utf8]=Eiche$'\xc3\xbc')
for tree in "${!names[@]}"; do
  name=${names[$tree]}
  case="$tree names"
  mkdir -p "$work/$tree"
  printf 'name=%s\r\n#\r\n' "$name" >"$work/$tree/tree.ini"
  (cd "$work/$tree" && SYLVAXIS_PREVIEW=none "$exe" tree.ini </dev/null >/dev/null 2>&1 &&
    mv treedefl.inc B$'\xe4'um.inc && : >farb$'\xe4'.inc) || fail "growing the tree failed"
  for ext in glb gltf; do
    "$mesh" --colors="$work/$tree/farb"$'\xe4'.inc "$work/$tree/B"$'\xe4'um.inc "$work/$tree/tree.$ext" \
      2>"$work/$tree/mesh.txt" && files+=("$tree/tree.$ext") ||
      fail ".$ext: sylvaxis-mesh failed: $(cat "$work/$tree/mesh.txt")"
  done
done
python3 - "$work" <<'PY' || fail "the names are not carried over"
import json, struct, sys
def document(path):
    data = open(path, 'rb').read()
    if path.endswith('.gltf'):
        return json.loads(data)
    return json.loads(data[20:20 + struct.unpack_from('<I', data, 12)[0]])
failed = False
for tree in ('latin1', 'utf8'):
    for ext in ('glb', 'gltf'):
        doc = document(f'{sys.argv[1]}/{tree}/tree.{ext}')
        found = ([n['name'] for n in doc['nodes']] + [m['name'] for m in doc['materials']] +
                 [doc['asset']['extras']['source'], doc['asset']['extras']['options'][0][-10:]])
        want = ['Eiche\u00fc', 'Eiche\u00fcBranches', 'Eiche\u00fcLeaves', 'Eiche\u00fcBark',
                'Eiche\u00fcLeaf', 'B\u00e4um.inc', '/farb\u00e4.inc']
        if found != want:
            print(f'{tree}/tree.{ext}: {found!r}, expected {want!r}')
            failed = True
sys.exit(1 if failed else 0)
PY
# Bent, tapered branches with soft forks and sides by radius, with 16-bit
# indices, alone and in levels (and compressed).
case=shaped
for ext in glb gltf; do
  for options in "--rings=5 --taper --soft-forks --min-sides=3 --small-indices" \
                 "--lod --rings=4 --taper --small-indices --wind"; do
    name=shaped$([[ $options == --lod* ]] && echo -lod).$ext
    "$mesh" $options "$work/default/treedefl.inc" "$work/default/$name" 2>"$work/default/shaped.txt" &&
      files+=("default/$name") || fail "sylvaxis-mesh $options failed: $(cat "$work/default/shaped.txt")"
  done
done
"$mesh" --small-indices --compress "$work/default/treedefl.inc" "$work/default/small-compressed.glb" &&
  files+=("default/small-compressed.glb") || fail "sylvaxis-mesh --small-indices --compress failed"
# Every part of the default tree is under 65,536 vertices: 16-bit indices.
/usr/bin/python3 - "$work/default/shaped.gltf" <<'PY' || fail "--small-indices left 32-bit indices"
import json, sys
doc = json.load(open(sys.argv[1]))
kinds = {doc['accessors'][p['indices']]['componentType'] for m in doc['meshes'] for p in m['primitives']}
sys.exit(0 if kinds == {5123} else 1)
PY
# The levels: only level 0 is in the scene, naming the others through
# MSFT_lod, the impostor last, with a screen coverage for each; the
# impostor's material cuts its pictures out and shows both sides.
/usr/bin/python3 - "$work/default/lod.gltf" <<'PY' || fail "the levels are not one node with MSFT_lod"
import json, sys
doc = json.load(open(sys.argv[1]))
nodes = doc['nodes']
root = nodes[doc['scenes'][0]['nodes'][0]]
assert [nodes[k]['name'] for k in root['children']] == ['Tree1_LOD0'], root
top = nodes[root['children'][0]]
ids = top['extensions']['MSFT_lod']['ids']
assert [nodes[k]['name'] for k in ids] == ['Tree1_LOD1', 'Tree1_LOD2', 'Tree1_LOD3']
coverage = top['extras']['MSFT_screencoverage']
assert len(coverage) == 4 and coverage == sorted(coverage, reverse=True), coverage
impostor = doc['meshes'][nodes[ids[-1]]['mesh']]['primitives']
assert len(impostor) == 1 and doc['accessors'][impostor[0]['indices']]['count'] == 12, impostor
material = doc['materials'][impostor[0]['material']]
assert material['name'] == 'Tree1Impostor' and material['alphaMode'] == 'MASK', material
assert material['doubleSided'] and 'baseColorTexture' in material['pbrMetallicRoughness'], material
assert 'MSFT_lod' in doc['extensionsUsed'] and 'MSFT_lod' not in doc.get('extensionsRequired', [])
PY
# Foliage, colours and height: leaves several to a twig on every shape and
# facing, the spray cards with their levels and wind, colours as given.
mkdir -p "$work/foliage" && cp "$work/default/treedefl.inc" "$work/foliage/"
for entry in "spray --leaf=card --leaves-per-twig=6 --leaf-scale=1.5 --height=12" \
             "spray-lod --lod --wind --leaf=card --leaves-per-twig=4 --leaf-orient=random" \
             "up --leaves-per-twig=3 --leaf-orient=up --bark-color=#6b4a2f --leaf-color=#4a7a2c" \
             "cross --leaf=cross --leaves-per-twig=2 --leaf-scale=0.5 --leaf-orient=random"; do
  read -r name opts <<<"$entry"
  case=foliage-$name
  # shellcheck disable=SC2086
  "$mesh" $opts "$work/foliage/treedefl.inc" "$work/foliage/$name.glb" 2>"$work/foliage/$name.txt" &&
    files+=("foliage/$name.glb") || fail "sylvaxis-mesh $opts failed: $(cat "$work/foliage/$name.txt")"
done

# A forest of 4 trees in 12 instances, every instance a node using its
# tree's mesh; the same forest through EXT_mesh_gpu_instancing, one node a
# tree, and in cells of the ground with the trees' materials shared; and in
# levels of detail (the lower levels in each node's extras).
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
if ! report=$(cd "$work" && NODE_PATH="$validator/node_modules" node "$here/clients/validate_gltf.js" "${files[@]}"); then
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
  cp "$here/clients/load_three.mjs" "$validator/"
  if loaded=$(cd "$work" && timeout 20 node "$validator/load_three.mjs" forest/forest.glb gpu/forest.glb \
      cells/forest.glb lod/forest.glb default/lod.glb 2>&1); then
    echo "$loaded"
    # Of the levels three.js draws level 0 alone: its bark and its leaves.
    grep -q '^THREE default/lod.glb: 2 meshes, 2 geometries, 2 drawn, ' <<<"$loaded" ||
      fail "three.js draws more than one level of the tree"
    grep -q '^THREE forest/forest.glb: 24 meshes, 8 geometries, 24 drawn, ' <<<"$loaded" ||
      fail "the forest's instances do not share their trees' geometries"
    grep -q '^THREE gpu/forest.glb: 8 meshes, 8 geometries, 24 drawn, ' <<<"$loaded" ||
      fail "the instanced forest is not one instanced mesh a part of a tree"
    grep -q '^THREE cells/forest.glb: [0-9]* meshes, 8 geometries, 24 drawn, ' <<<"$loaded" ||
      fail "the forest in cells does not draw every instance from its trees' geometries"
    grep -q '^THREE lod/forest.glb: 24 meshes, 8 geometries, 24 drawn, ' <<<"$loaded" ||
      fail "the forest of levels does not draw one level an instance"
    [ "$(grep forest.glb <<<"$loaded" | sed -n 's/.* box //p' | sort -u | wc -l)" = 1 ] ||
      fail "the two forests fill two boxes"
  else
    fail "three.js could not load the forests or took over 20 s: $loaded"
  fi
fi
end_checks
