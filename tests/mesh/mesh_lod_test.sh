#!/usr/bin/env bash
# --lod on the default tree, every preset and the trees with an empty part:
# level 0 is the mesh without --lod, vertex for vertex; on the whole trees
# level 1 has at most 40 % of level 0's triangles and level 2 at most 15 %,
# and their silhouettes, front and side at 256 x 256, overlap level 0's
# (intersection over union) by at least 0.90 and 0.74. The impostor (level
# 3, tree_LOD3.obj and its picture tree_impostor.png) overlaps level 0's
# silhouettes, front and side, by at least 0.85 where its picture's alpha
# cuts its quads out. The .glb's nodes <name>_LOD0 to _LOD3 hold the same
# triangles as the four OBJ files, as Blender imports them both.
# With --leaf=card and --sides=3 no level is larger than the one above it.
# (The validator reads the .glb and the .gltf in mesh_validator_test.sh.)
#   mesh_lod_test.sh SYLVAXIS SYLVAXIS_MESH BUILD_FOLDER
set -uo pipefail
exe=$(realpath "$1")
mesh=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/mesh_support.sh"

# Level 2 hangs the leaves of the twigs it leaves out on the branches it
# keeps, nearer the middle of the crown than they grew: its outline shrinks
# a little (sparse.ini 0.747 front), hence its lower floor.
budget=(1 0.40 0.15) overlap=(1 0.90 0.74) impostor_overlap=0.85

grow_trees
blender_files=()
for tree in "${trees[@]}" "${empty_trees[@]}"; do
  case=$tree
  convert "$tree" obj || continue
  mv "$work/$tree/tree.obj" "$work/$tree/plain.obj"
  convert "$tree" obj --lod || continue
  convert "$tree" glb --lod || continue
  for level in 0 1 2; do
    [ -s "$work/$tree/tree_LOD$level.obj" ] || fail "no tree_LOD$level.obj"
  done
  # A tree with no triangles at all has no picture, and no impostor.
  if [ "$tree" = bare ]; then
    [ -e "$work/$tree/tree_LOD3.obj" ] && fail "an impostor of a tree without triangles"
  else
    [ -s "$work/$tree/tree_LOD3.obj" ] && [ -s "$work/$tree/tree_impostor.png" ] ||
      fail "no impostor (tree_LOD3.obj, tree_impostor.png)"
  fi
  [ -e "$work/$tree/tree.obj" ] && fail "--lod wrote tree.obj beside the levels"
  cmp -s <(grep -v '^#' "$work/$tree/plain.obj") <(grep -v '^#' "$work/$tree/tree_LOD0.obj") ||
    fail "level 0 differs from the mesh without --lod"
  grep -q '^f ' "$work/$tree/plain.obj" || continue
  blender_files+=("$work/$tree/tree.glb" "$work/$tree/tree_LOD0.obj" "$work/$tree/tree_LOD1.obj"
                  "$work/$tree/tree_LOD2.obj" "$work/$tree/tree_LOD3.obj")
  # The budgets are for whole trees: a tree stripped of its leaves or its
  # branches only has to convert.
  [[ " ${trees[*]} " == *" $tree "* ]] || continue
  figures=$(cd "$work/$tree" && python3 "$here/measures/lod_silhouettes.py" 256 tree_LOD0.obj tree_LOD1.obj tree_LOD2.obj) ||
    { fail "the silhouettes could not be drawn"; continue; }
  # Level 2 hangs the leaves of the twigs it leaves out on the bark it
  # keeps: no leaf's stalk lies farther from its level's bark than 1.3
  # times level 0's farthest (a leaf is 43 vertices at level 0, 12 below).
  # (upright.ini's 30,000 leaves would take a minute to measure.)
  [ "$tree" = upright ] ||
  if near=$(cd "$work/$tree" && timeout 60 /usr/bin/python3 "$here/measures/lod_leaves.py" 43 tree_LOD0.obj 12 tree_LOD2.obj); then
    echo "$tree: $(tr '\n' ' ' <<<"$near")"
    read -r far0 far2 < <(sed -n 's/.* farthest //p' <<<"$near" | tr '\n' ' ')
    python3 -c "import sys; sys.exit(0 if $far2 <= 1.3 * $far0 else 1)" ||
      fail "level 2's leaves lie up to $far2 from its bark, more than 1.3 times level 0's $far0"
  else
    fail "the leaves' distances could not be measured (or took over 60 s)"
  fi
  if pictured=$(cd "$work/$tree" && python3 "$here/measures/impostor_silhouettes.py" 256 tree_LOD0.obj tree_LOD3.obj tree_impostor.png); then
    read -r _ front _ side <<<"$pictured"
    echo "$tree: the impostor's silhouettes overlap level 0's by front $front side $side"
    python3 -c "import sys; sys.exit(0 if min($front, $side) >= $impostor_overlap else 1)" ||
      fail "the impostor's silhouettes overlap level 0's by $front and $side, less than $impostor_overlap"
  else
    fail "the impostor's silhouettes could not be drawn"
  fi
  for level in 1 2; do
    read -r _ _ triangles _ share _ front _ side < <(grep "^tree_LOD$level.obj " <<<"$figures")
    echo "$tree: level $level, $triangles triangles, $share of level 0's; intersection over union front $front side $side"
    python3 -c "import sys; sys.exit(0 if $share <= ${budget[$level]} else 1)" ||
      fail "level $level has $share of level 0's triangles, more than ${budget[$level]}"
    python3 -c "import sys; sys.exit(0 if min($front, $side) >= ${overlap[$level]} else 1)" ||
      fail "level $level's silhouettes overlap level 0's by $front and $side, less than ${overlap[$level]}"
  done
done

# With the fewest sides and card leaves there is little to take away, but a
# lower level is never larger than the one above it.
case=cards
mkdir -p "$work/cards" && cp "$work/default/treedefl.inc" "$work/cards/"
if convert cards obj --lod --leaf=card --sides=3; then
  counts=$(for level in 0 1 2; do grep -c '^f ' "$work/cards/tree_LOD$level.obj"; done | tr '\n' ' ')
  echo "cards, 3 sides: triangles by level $counts"
  read -r t0 t1 t2 <<<"$counts"
  [ "$t1" -le "$t0" ] && [ "$t2" -le "$t1" ] || fail "the levels' triangles $counts grow"
fi

if command -v blender >/dev/null; then
  case=blender
  if timeout 300 "${blender[@]}" -b --factory-startup --python-exit-code 1 -P "$here/clients/blender_import.py" -- \
       "${blender_files[@]}" >"$work/blender.txt" 2>&1; then
    # Each .glb's level nodes are objects with the triangles of the OBJ
    # file of their level, as Blender imported that file.
    python3 - "$work/blender.txt" <<'PY' || fail "Blender's levels differ from the OBJ files"
import json, sys
meshes = {}
for line in open(sys.argv[1]):
    if line.startswith('MESH '):
        m = json.loads(line[5:])
        meshes[m['file']] = m
bad = 0
for path, m in meshes.items():
    if not path.endswith('.glb'):
        continue
    stem = path[:-4]
    names = {o['name']: o for o in m['objects'] if o['type'] == 'MESH'}
    for level in range(4):
        node = names.get('Tree1_LOD%d' % level)
        obj = meshes.get('%s_LOD%d.obj' % (stem, level))
        faces = sum(o.get('faces', 0) for o in obj['objects']) if obj else None
        if node is None or faces is None or node['faces'] != faces:
            print('%s: level %d: %s faces in the .glb, %s in the .obj' %
                  (path, level, node and node['faces'], faces))
            bad += 1
print('Blender: %d files, the levels of every .glb as their OBJ files' % len(meshes))
sys.exit(1 if bad else 0)
PY
  else
    fail "Blender failed or took over 300 s: $(tail -5 "$work/blender.txt")"
  fi
else
  echo "SKIP: blender is not installed: the levels were not imported (scripts/install-deps.sh test installs it)"
fi
end_checks
