#!/usr/bin/env bash
# A tree as an artist takes it: full crowns, its colours, its height.
#   - Leaf cover: with --leaf=card --leaves-per-twig=6 --leaf-scale=1.5 the
#     leaves cover at least 0.8 of the front silhouette of the default, broad
#     and broadleaf trees and at least 0.72 of the side's (leaf_cover.py: the
#     cards cut out by their image's alpha), where plain cards cover under 0.4.
#   - Colours: every preset's bark is a brown (hue 10 to 50 degrees) and its
#     leaves a green that is not neon, as the .glb's materials carry them
#     (linear values, shown here as display colours); --bark-color and
#     --leaf-color give the materials the linear values of their colours.
#   - Height: --height=M makes the mesh M units tall in glTF (y) and OBJ (y, or
#     z with --up=z), from a file or a pipe, with levels too, and says so in
#     its closing line.
#   - Refusals: each bad value of the new options, with exit code 1, its
#     message, and no file left.
#   mesh_look_test.sh SYLVAXIS SYLVAXIS_MESH BUILD_FOLDER
set -uo pipefail
exe=$(realpath "$1")
mesh=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/mesh_support.sh"

grow_trees
# The reference parameter file is a preset too; it writes oak.inc.
mkdir -p "$work/params"
cp "$top/examples/params.ini" "$work/params/tree.ini"
(cd "$work/params" && SYLVAXIS_PREVIEW=none "$exe" tree.ini </dev/null >/dev/null 2>&1 &&
  mv oak.inc treedefl.inc) || fail "growing params.ini failed"

full=(--leaf=card --leaves-per-twig=6 --leaf-scale=1.5)
for entry in "default ${full[*]}" "broad ${full[*]}" "broadleaf ${full[*]}" "default --leaf=card"; do
  read -r tree opts <<<"$entry"
  case="leaf cover, $tree $opts"
  # shellcheck disable=SC2086
  convert "$tree" obj $opts || continue
  read -r _ front _ side <<<"$(/usr/bin/python3 "$here/measures/leaf_cover.py" 256 "$work/$tree/tree.obj")"
  echo "$tree $opts: leaves cover front $front, side $side"
  if [ "$opts" = --leaf=card ]; then
    python3 -c "import sys; sys.exit(0 if $front < 0.4 else 1)" ||
      fail "plain cards cover $front: the measure cannot tell a full crown"
  else
    python3 -c "import sys; sys.exit(0 if $front >= 0.8 and $side >= 0.72 else 1)" ||
      fail "the crown is thin: front $front (at least 0.8), side $side (at least 0.72)"
  fi
done

# colours FILE.glb: each material's name and display colour, a line each.
colours() {
  python3 - "$1" <<'PY'
import json, struct, sys
data = open(sys.argv[1], 'rb').read()
length = struct.unpack('<I', data[12:16])[0]
for m in json.loads(data[20:20 + length])['materials']:
    rgb = m['pbrMetallicRoughness']['baseColorFactor'][:3]
    shown = [12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055 for c in rgb]
    print(m['name'], ' '.join('%.6f' % c for c in shown))
PY
}

case="preset colours"
for tree in broad broadleaf bush sparse upright params; do
  convert "$tree" glb || continue
  grep -q 'gives no colour\|no colors.inc' "$work/$tree/mesh-glb.txt" &&
    fail "$tree: $(cat "$work/$tree/mesh-glb.txt")"
  colours "$work/$tree/tree.glb" | python3 -c '
import colorsys, sys
tree, failed = sys.argv[1], False
for line in sys.stdin:
    name, *rgb = line.split()
    h, s, v = colorsys.rgb_to_hsv(*map(float, rgb))
    hue = h * 360
    if name.endswith("Bark"):
        ok, want = 10 <= hue <= 50 and 0.15 <= s <= 0.75 and 0.15 <= v <= 0.65, "a brown"
    else:
        ok, want = 75 <= hue <= 150 and s <= 0.75 and v <= 0.65, "a green, not neon"
    print("%s %s: hue %.0f, saturation %.2f, value %.2f" % (tree, name, hue, s, v))
    if not ok:
        print("%s %s is not %s" % (tree, name, want))
        failed = True
sys.exit(1 if failed else 0)' "$tree" || fail "$tree: a preset colour is not natural"
done

case="given colours"
convert default glb --bark-color=#6B4A2F --leaf-color=#4a7A2c &&
  convert default obj --bark-color=#6B4A2F --leaf-color=#4a7A2c && {
  got=$(colours "$work/default/tree.glb" | tr '\n' ' ')
  [ "$got" = "Tree1Bark 0.419608 0.290196 0.184314 Tree1Leaf 0.290196 0.478431 0.172549 " ] ||
    fail "the .glb's materials are $got"
  # The .mtl's Kd carries the same linear values.
  python3 - "$work/default/tree.mtl" <<'PY' || fail "the .mtl's Kd: $(grep Kd "$work/default/tree.mtl")"
import sys
kd = [list(map(float, l.split()[1:])) for l in open(sys.argv[1]) if l.startswith('Kd ')]
lin = lambda c: c / 12.92 if c < 0.04045 else ((c + 0.055) / 1.055) ** 2.4
want = [[lin(b / 255) for b in (0x6B, 0x4A, 0x2F)], [lin(b / 255) for b in (0x4A, 0x7A, 0x2C)]]
sys.exit(0 if all(abs(a - b) < 1e-6 for k, w in zip(kd, want) for a, b in zip(k, w)) else 1)
PY
}

# height FILE AXIS: the extent of the mesh's positions along AXIS (0, 1, 2).
height() {
  python3 - "$1" "$2" <<'PY'
import json, struct, sys
path, axis = sys.argv[1], int(sys.argv[2])
if path.endswith('.obj'):
    values = [float(l.split()[1 + axis]) for l in open(path) if l.startswith('v ')]
    print('%.6f' % (max(values) - min(values)))
    sys.exit()
data = open(path, 'rb').read()
length = struct.unpack('<I', data[12:16])[0]
doc = json.loads(data[20:20 + length])
# Every primitive's POSITION accessor (the levels: the first level's node).
meshes = [n['mesh'] for n in doc['nodes'] if 'mesh' in n and not n.get('name', '').endswith(('_LOD1', '_LOD2', '_LOD3'))]
bounds = [doc['accessors'][p['attributes']['POSITION']] for m in meshes for p in doc['meshes'][m]['primitives']]
print('%.6f' % (max(a['max'][axis] for a in bounds) - min(a['min'][axis] for a in bounds)))
PY
}

for entry in "glb 1 12" "obj 1 0.88" "obj 2 2.5 --up=z" "glb 1 30 --lod --leaf=card --leaves-per-twig=6" \
             "glb 1 3 pipe"; do
  read -r ext axis tall opts <<<"$entry"
  case="height $tall, .$ext $opts"
  scene=$work/default/treedefl.inc out=$work/default/tall.$ext
  if [ "$opts" = pipe ]; then
    opts=
    scene=/dev/stdin
  fi
  # shellcheck disable=SC2086
  "$mesh" --height="$tall" $opts "$scene" "$out" <"$work/default/treedefl.inc" 2>"$work/height.txt" ||
    { fail "sylvaxis-mesh failed: $(cat "$work/height.txt")"; continue; }
  grep -qx "sylvaxis-mesh: $out: the tree is $tall units tall (the scene's units scaled by [0-9.]*)" \
    "$work/height.txt" || fail "the closing line: $(cat "$work/height.txt")"
  got=$(height "$out" "$axis")
  python3 -c "import sys; sys.exit(0 if abs($got - $tall) <= 1e-5 * $tall else 1)" ||
    fail "the mesh is $got units tall"
done

case="refusals"
mkdir -p "$work/refused"
for args in "--height=0|--height takes a number greater than 0" \
            "--height=-2|--height takes a number greater than 0" \
            "--height=tall|--height takes a number greater than 0" \
            "--height=2 --scale=3|--height and --scale cannot be given together" \
            "--leaf-scale=0|--leaf-scale takes a number greater than 0" \
            "--leaf-scale=inf|--leaf-scale takes a number greater than 0" \
            "--leaves-per-twig=0|--leaves-per-twig takes a whole number from 1 to 32" \
            "--leaves-per-twig=33|--leaves-per-twig takes a whole number from 1 to 32" \
            "--leaves-per-twig=2.5|--leaves-per-twig takes a whole number from 1 to 32" \
            "--leaf-orient=sun|--leaf-orient is scene, random or up" \
            "--bark-color=#12345|--bark-color takes a colour #RRGGBB" \
            "--leaf-color=green|--leaf-color takes a colour #RRGGBB" \
            "--leaf-color=#12345G|--leaf-color takes a colour #RRGGBB" \
            "--bark-color=#123456 .inc|--bark-color and --leaf-color are for .glb, .gltf and .obj"; do
  IFS='|' read -r options words <<<"$args"
  out=tree.glb
  [ "${options% .inc}" != "$options" ] && { options=${options% .inc}; out=tree.inc; }
  # shellcheck disable=SC2086
  "$mesh" $options "$work/default/treedefl.inc" "$work/refused/$out" >/dev/null 2>"$work/refused.txt"
  code=$?
  [ "$code" = 1 ] || fail "$options: exit code $code"
  grep -q "^sylvaxis-mesh: $words" "$work/refused.txt" || fail "$options: $(cat "$work/refused.txt")"
done
[ -z "$(ls -A "$work/refused")" ] || fail "files left: $(ls -A "$work/refused")"
# A tree with no height cannot be scaled to one.
case="no height"
"$mesh" --height=2 "$work/bare/treedefl.inc" "$work/refused/bare.glb" 2>"$work/refused.txt"
[ $? = 1 ] && grep -q "the tree has no height to scale to 2 units" "$work/refused.txt" ||
  fail "$(cat "$work/refused.txt")"
end_checks
