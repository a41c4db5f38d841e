#!/usr/bin/env bash
# --mesh-option gives every tree's conversion the same options of
# sylvaxis-mesh. A forest of cards with wind data in four levels of detail
# (the impostor the last) makes a forest.glb that the Khronos validator
# passes (0 errors, 0 warnings), each instance one node of its tree's first
# level with the others as its lower levels (in its extras), every image,
# texture and sampler a tree's material names carried with it (with
# --shared-materials, one of each for all the trees, one copy of the leaf
# image's bytes); with --gpu-instancing, a node a tree a cell of the ground; the plan's
# lines carry the options and grow the same bytes; forest.plan records them,
# so that a tree converted with other options is converted again and
# --assemble refuses it; and the options a tree cannot take are refused
# before anything is written.
#   forest_mesh_options_test.sh SYLVAXIS
set -uo pipefail
exe=$(realpath "$1")
forest=$(dirname "$exe")/sylvaxis-forest
mesh=$(dirname "$exe")/sylvaxis-mesh
build=$(dirname "$exe")/tests/forest
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/../mesh/mesh_support.sh"
cd "$work" || exit 1
printf '# The default tree.\r\n' >forest.ini
options=(--mesh-option=--leaf=card --mesh-option --wind --mesh-option=--lod)

# grow OUT ARGS...: the forest of 3 trees and 6 instances in OUT, in 60 s.
grow() {
  local out=$1
  shift
  timeout 60 "$forest" forest.ini 3 --instances 6 --mesh glb --out "$out" "$@" >"$out.txt" 2>&1 ||
    { fail "sylvaxis-forest failed or took over 60 s: $(cat "$out.txt")"; return 1; }
}

case=refused
# Each refused before anything is written, naming what it refuses.
while IFS='|' read -r words named; do
  read -ra argv <<<"$words"
  rm -rf refused
  if "$forest" forest.ini 3 --out refused "${argv[@]}" >refused.txt 2>&1; then
    fail "$words was taken"
  elif ! grep -qF -- "$named" refused.txt; then
    fail "$words: the message does not name $named: $(cat refused.txt)"
  fi
  [ -e refused ] && fail "$words: the output folder was made"
done <<'EOF'
--mesh glb --mesh-option=--scale=2|--scale
--mesh glb --mesh-option=--height=5|--height
--mesh glb --mesh-option=--up=z|--up
--mesh glb --mesh-option=--compress|--compress
--mesh glb --mesh-option=--tint=red|--tint=red
--mesh glb --mesh-option=--sides|--sides
--mesh glb --mesh-option=--lod=2|--lod
--mesh glb --mesh-option=--sides=5 --mesh-option=--sides=6|--sides
--mesh obj --mesh-option=--lod|--mesh glb
--mesh-option=--lod|--mesh glb
--mesh glb --mesh-option=--bark-texture=none.png|none.png
EOF
"$forest" --assemble refused --mesh-option=--lod >refused.txt 2>&1 && fail "--assemble took --mesh-option"

case=levels
grow lod "${options[@]}"
for option in --leaf=card --wind --lod; do
  grep -qx "meshoption=$option"$'\r' lod/forest.plan || fail "forest.plan does not record $option"
done
python3 - lod/forest.glb <<'EOF' || fail "forest.glb is not the forest of levels"
import json, struct, sys
data = open(sys.argv[1], 'rb').read()
(length,) = struct.unpack('<I', data[12:16])
g = json.loads(data[20:20 + length])
nodes = g['nodes']
instances = [nodes[i] for i in nodes[0]['children']]
assert len(instances) == 6, len(instances)
for node in instances:
    assert 'children' not in node, node
    tree = node['name'].split('#')[0]
    names = [g['meshes'][node['mesh']]['name']] + [
        g['meshes'][level['mesh']]['name'] for level in node['extras']['lod']]
    assert names == [tree + '_LOD%d' % d for d in range(4)], names
    coverages = [level['coverage'] for level in node['extras']['lod']]
    assert 1 > coverages[0] > coverages[1] > coverages[2] > 0, coverages
assert 'EXT_mesh_lod' not in g.get('extensionsUsed', [])
for p in (p for m in g['meshes'] for p in m['primitives']):
    assert 'COLOR_0' in p['attributes'], 'a primitive without COLOR_0'
# Each tree's leaf and impostor materials name their own texture, image
# and sampler.
assert len(g['images']) == len(g['textures']) == len(g['samplers']) == 6
for tree in range(3):
    for part in (1, 2):
        material = g['materials'][3 * tree + part]
        texture = g['textures'][material['pbrMetallicRoughness']['baseColorTexture']['index']]
        image = g['images'][texture['source']]
        assert texture['sampler'] == 2 * tree + part - 1, (material, texture)
        assert image['name'] == material['name'], (material, image)
        view = g['bufferViews'][image['bufferView']]
        start = 20 + length + 8 + view['byteOffset']
        assert data[start:start + 8] == b'\x89PNG\r\n\x1a\n', 'an image view does not hold a PNG'
EOF

case=plan
# The plan's lines name the options, the texture by its absolute path, and
# grow the trees the built-in runner grows.
"$forest" --plan forest.ini 3 --mesh glb --out planned "${options[@]}" >plan.txt ||
  fail "no plan"
[ "$(grep -c -- "'--leaf=card' '--wind' '--lod' 'treedefl_" plan.txt)" -eq 3 ] ||
  fail "the plan's lines do not pass the options to sylvaxis-mesh: $(head -c 600 plan.txt)"
timeout 60 sh plan.txt >plan-run.txt 2>&1 || fail "the plan failed: $(cat plan-run.txt)"
timeout 20 "$forest" --assemble planned --instances 6 >assemble.txt 2>&1 ||
  fail "--assemble failed: $(cat assemble.txt)"
cmp -s lod/forest.glb planned/forest.glb || fail "the plan and the runner wrote two forest.glb files"
cp -r planned gpu
timeout 20 "$forest" --assemble gpu --instances 6 --gpu-instancing >gpu.txt 2>&1 ||
  fail "--assemble --gpu-instancing failed: $(cat gpu.txt)"
cp -r planned shared
timeout 20 "$forest" --assemble shared --instances 40 --gpu-instancing --cells 3 --shared-materials \
  >shared.txt 2>&1 || fail "--assemble --shared-materials --cells 3 failed: $(cat shared.txt)"

case=shared
# One bark and one leaf material, texture, sampler and image for the three
# trees, the image's bytes once (and each tree's own impostor); each tree a node in each cell of 3 x 3 that
# holds any of its instances, each instance standing where forest.json puts
# it, within its node's cell.
python3 - shared/forest.glb shared/forest.json gpu/forest.glb <<'EOF' || fail "forest.glb does not share or cut into cells"
import json, math, struct, sys
def read(path):
    data = open(path, 'rb').read()
    (length,) = struct.unpack('<I', data[12:16])
    return json.loads(data[20:20 + length]), data[28 + length:]
g, binary = read(sys.argv[1])
placed = json.load(open(sys.argv[2]))
area = placed['forest']['area']
# Each tree's impostor is a picture of that tree alone: one a tree.
names = [m['name'] for m in g['materials']]
assert names[:2] == ['Tree1Bark', 'Tree1Leaf'], names
assert len(names) == 2 + 3 and all(n.endswith('Impostor') for n in names[2:]), names
assert len(g['images']) == len(g['textures']) == 1 + 3, g['images']
assert 1 <= len(g['samplers']) <= 1 + 3, g['samplers']
assert binary.count(b'\x89PNG\r\n\x1a\n') == 1 + 3, 'the leaf image is not there once'
plain, plainBinary = read(sys.argv[3])
assert len(plainBinary) - len(binary) > 0
def floats(accessor):
    view = g['bufferViews'][accessor['bufferView']]
    n = {'VEC3': 3, 'VEC4': 4}[accessor['type']] * accessor['count']
    return struct.unpack_from('<%df' % n, binary, view['byteOffset'])
found = []
for i in g['nodes'][0]['children']:
    node = g['nodes'][i]
    tree, column, row = node['name'].rsplit('_cell_', 1)[0], *map(int, node['name'].rsplit('_cell_', 1)[1].split('_'))
    x0, _, z0 = node['translation']
    attributes = node['extensions']['EXT_mesh_gpu_instancing']['attributes']
    t = floats(g['accessors'][attributes['TRANSLATION']])
    for k in range(0, len(t), 3):
        x, z = x0 + t[k], -(z0 + t[k + 2])  # back in POV-Ray's axes
        assert -area[0] / 2 + column * area[0] / 3 - 1e-3 <= x <= -area[0] / 2 + (column + 1) * area[0] / 3 + 1e-3, (node['name'], x)
        assert -area[1] / 2 + row * area[1] / 3 - 1e-3 <= z <= -area[1] / 2 + (row + 1) * area[1] / 3 + 1e-3, (node['name'], z)
        found.append((tree, round(x, 3), round(z, 3)))
want = [(i['object'], i['position'][0], i['position'][2]) for i in placed['instances']]
assert sorted(found) == sorted(want), (len(found), len(want))
assert len(g['nodes']) - 1 > 3, 'the trees are not cut into cells'
EOF
"$mesh" --leaf=card lod/treedefl_1.inc drawn.obj 2>mesh.txt || fail "no leaf image: $(cat mesh.txt)"
mv drawn_leaf.png leaf.png
"$forest" --plan forest.ini 3 --mesh glb --out textured --mesh-option=--leaf=card \
  --mesh-option=--leaf-texture=leaf.png >textured.txt || fail "no plan with a texture"
grep -qF -- "'--leaf-texture=$work/leaf.png'" textured.txt ||
  fail "the plan does not name the texture by its absolute path"
"$forest" --plan forest.ini 3 --mesh glb --out drawn --mesh-option=--bark=drawn \
  --mesh-option=--wind-attribute=_WIND >drawn.txt || fail "no plan with the drawn bark"
[ "$(grep -c -- "'--bark=drawn' '--wind-attribute=_WIND' 'treedefl_" drawn.txt)" -eq 3 ] ||
  fail "the plan's lines do not pass the drawn bark and the wind attribute"

case=look
# The foliage and colours reach every tree.
look=(--mesh-option=--leaf=card --mesh-option=--leaves-per-twig=4 --mesh-option=--leaf-scale=1.5
      --mesh-option=--leaf-orient=random --mesh-option=--bark-color=#6b4a2f
      --mesh-option=--leaf-color=#4a7a2c)
grow look "${look[@]}"
for option in "${look[@]}"; do
  grep -qx "meshoption=${option#--mesh-option=}"$'\r' look/forest.plan ||
    fail "forest.plan does not record $option"
done

case=validator
node_packages forest-node
if ! report=$(NODE_PATH="$node_folder/node_modules" timeout 20 node "$here/clients/validate_gltf.js" \
    lod/forest.glb gpu/forest.glb look/forest.glb shared/forest.glb); then
  fail "the validator refused forest.glb, or took over 20 s: $report"
fi

case=other-options
# A plan with other options makes the trees incomplete for --assemble; the
# runner converts them again, and only them.
"$forest" --plan forest.ini 3 --mesh glb --out lod --mesh-option=--lod >/dev/null || fail "no plan"
timeout 20 "$forest" --assemble lod --instances 6 >again.txt 2>&1 &&
  fail "--assemble took trees converted with other options"
grep -q "trees 1 to 3 of 3 in lod are missing or incomplete" again.txt ||
  fail "--assemble did not name the trees: $(cat again.txt)"
grep -qF -- "--mesh-option '--lod'" again.txt || fail "the way to grow them leaves out the options"
cp lod/treedefl_1.inc scene-before.inc
grow lod --mesh-option=--lod
cmp -s scene-before.inc lod/treedefl_1.inc || fail "the trees were grown again, not only converted"
grep -q '"COLOR_0"' lod/treedefl_1.glb && fail "the tree kept its wind colours"
timeout 20 "$forest" --assemble lod --instances 6 >again.txt 2>&1 ||
  fail "--assemble refused the trees converted again: $(cat again.txt)"

case=Blender
# Blender imports each instance as one object, its first level, sharing
# that level's mesh with every instance of the tree.
if command -v blender >/dev/null; then
  cat >blender_levels.py <<'EOF'
import sys
import numpy
numpy.bool = bool  # Debian's Blender 3.4 glTF importer still uses it
import bpy  # noqa: E402
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=sys.argv[-1])
objects = [o for o in bpy.data.objects if o.type == 'MESH']
shared = {o.data.name for o in objects}
if len(objects) != 6 or len(shared) != 3:
    raise SystemExit('%d objects sharing %d meshes' % (len(objects), len(shared)))
for o in objects:
    if o.parent is None or o.parent.name != 'forest' or not o.data.name.endswith('_LOD0'):
        raise SystemExit('%s is not its tree\'s first level (%s)' % (o.name, o.data.name))
EOF
  timeout 20 "${blender[@]}" -b --factory-startup --python-exit-code 1 -P blender_levels.py -- \
    "$work/planned/forest.glb" >blender.txt 2>&1 ||
    fail "Blender failed or took over 20 s: $(grep -v '^Read\|^Blender' blender.txt | tail -n 3)"
fi
end_checks
