#!/usr/bin/env bash
# Textured leaf cards and bark, through their real clients: the Khronos glTF
# validator (0 errors, 0 warnings) and Blender (the images packed, the leaf
# cut out by its alpha, the same texture coordinates from .glb and .obj) on
# cards with the drawn leaf, crossed cards, a user's leaf image, a bark image,
# levels of detail, a compressed .glb, cards of a drawn spray (several leaves
# to a twig) and ellipsoids several to a twig, JPEG images and the drawn bark
# (its maps as three.js and Blender take them); a user's image embedded and put
# beside the .obj byte for byte; the same bytes from a second run; and the
# refusals: a file that is no PNG, an image past 16384 pixels a side, a leaf
# image for ellipsoids, the POV-Ray include.
#   mesh_texture_test.sh SYLVAXIS SYLVAXIS_MESH BUILD_FOLDER
set -uo pipefail
exe=$(realpath "$1")
mesh=$(realpath "$2")
build=$(realpath -m "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/mesh_support.sh"

trees=(default broadleaf)
grow_trees

# The user's images: a leaf of 64 x 32 whose alpha rises from 0 at the left
# to 255 at the right, and an opaque bark of 32 x 32 (RGB, no alpha).
python3 - "$work/leaf.png" "$work/bark.png" <<'PY'
import struct, sys, zlib
def png(path, width, height, channels, pixel):
    rows = b''.join(b'\0' + b''.join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    header = struct.pack('>IIBBBBB', width, height, 8, 6 if channels == 4 else 2, 0, 0, 0)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(rows))
                + chunk(b'IEND', b''))
png(sys.argv[1], 64, 32, 4, lambda x, y: (40, 140, 30, x * 255 // 63))
png(sys.argv[2], 32, 32, 3, lambda x, y: (90 + (x * 7 + y * 3) % 40, 60, 30))
PY

# variant NAME EXTENSION [OPTIONS...]: the default tree (or broadleaf for a
# NAME starting so) as $work/NAME/tree.EXTENSION.
variant() {
  local name=$1 tree=default
  shift
  case "$name" in broadleaf*) tree=broadleaf ;; esac
  mkdir -p "$work/$name"
  cp "$work/$tree/treedefl.inc" "$work/$name/treedefl.inc"
  case=$name
  convert "$name" "$@"
}
variant card glb --leaf=card
variant card gltf --leaf=card
variant card obj --leaf=card
variant cross glb --leaf=cross
variant cross obj --leaf=cross
variant user glb --leaf=card --leaf-texture="$work/leaf.png"
variant user obj --leaf=card --leaf-texture="$work/leaf.png"
variant bark glb --bark-texture="$work/bark.png"
variant bark obj --bark-texture="$work/bark.png"
variant broadleaf-card glb --leaf=card --bark-texture="$work/bark.png"
variant lod glb --lod --leaf=cross --bark-texture="$work/bark.png"
# A JPEG (32 x 32, opaque) for the bark and for the cards, where builds with
# libjpeg-turbo take it.
jpeg=()
if ! "$mesh" --bark-texture="$here/files/bark.jpg" "$work/default/treedefl.inc" "$work/probe.glb" 2>&1 |
    grep -q "without libjpeg"; then
  variant jpeg glb --bark-texture="$here/files/bark.jpg" --leaf=card --leaf-texture="$here/files/bark.jpg" &&
    variant jpeg obj --bark-texture="$here/files/bark.jpg" && jpeg=(jpeg/tree.glb)
fi
variant lod obj --lod --leaf=card --bark-texture="$work/bark.png"
variant spray glb --leaf=card --leaves-per-twig=6 --leaf-scale=1.5
variant spray obj --leaf=card --leaves-per-twig=6 --leaf-scale=1.5
variant twigs glb --leaves-per-twig=3 --leaf-orient=up --height=5
# The bark drawn by the program: its colour, normal and occlusion-roughness
# maps, tiled; in levels with wind data too.
variant drawn glb --bark=drawn
variant drawn gltf --bark=drawn
variant drawn-lod glb --bark=drawn --lod --leaf=card --wind
compressed=()
if "$mesh" --help | grep -q -- --compress && ! "$mesh" --compress "$work/default/treedefl.inc" \
    "$work/probe.glb" 2>&1 | grep -q "without"; then
  variant compressed glb --compress --leaf=card --bark-texture="$work/bark.png" &&
    variant drawn-packed glb --compress --bark=drawn --wind &&
    compressed=(compressed/tree.glb drawn-packed/tree.glb)
fi

case="files beside the .obj"
for name in card cross user bark lod; do
  mtl=$work/$name/tree.mtl
  leaf=none bark=none
  [ "$name" = bark ] || leaf=$work/$name/tree_leaf.png
  [ "$name" = bark ] || [ "$name" = lod ] && bark=$work/$name/tree_bark.png
  for png in "$leaf" "$bark"; do
    [ "$png" = none ] || [ -s "$png" ] || fail "$name: no $png"
  done
  if [ "$leaf" != none ]; then
    grep -qx 'map_Kd tree_leaf.png' "$mtl" && grep -qx 'map_d tree_leaf.png' "$mtl" ||
      fail "$name: the .mtl does not map the leaf image: $(cat "$mtl")"
  else
    [ -e "$work/$name/tree_leaf.png" ] && fail "$name: a leaf image for ellipsoids"
  fi
  if [ "$bark" != none ]; then
    grep -qx 'map_Kd tree_bark.png' "$mtl" || fail "$name: the .mtl does not map the bark image"
    cmp -s "$bark" "$work/bark.png" || fail "$name: the bark image is not the given file"
  fi
done
cmp -s "$work/user/tree_leaf.png" "$work/leaf.png" || fail "user: the leaf image is not the given file"
if [ ${#jpeg[@]} -gt 0 ]; then
  grep -qx 'map_Kd tree_bark.jpg' "$work/jpeg/tree.mtl" && cmp -s "$work/jpeg/tree_bark.jpg" "$here/files/bark.jpg" ||
    fail "jpeg: the .mtl does not map the JPEG beside it as given"
fi

case="embedded as given"
python3 - "$work" "${#jpeg[@]}" "$here/files/bark.jpg" <<'PY' || fail "an embedded image is not the one given"
import json, struct, sys
work = sys.argv[1]
def images(path):
    data = open(path, 'rb').read()
    length = struct.unpack('<I', data[12:16])[0]
    doc, binary = json.loads(data[20:20 + length]), data[28 + length:]
    found = {}
    for image in doc.get('images', []):
        view = doc['bufferViews'][image['bufferView']]
        start = view.get('byteOffset', 0)
        found[image['name']] = (image['mimeType'], binary[start:start + view['byteLength']])
    return found
given = {'leaf': open(f'{work}/leaf.png', 'rb').read(), 'bark': open(f'{work}/bark.png', 'rb').read(),
         'drawn': open(f'{work}/card/tree_leaf.png', 'rb').read()}
expected = {'card': {'Tree1Leaf': 'drawn'}, 'user': {'Tree1Leaf': 'leaf'},
            'bark': {'Tree1Bark': 'bark'},
            'lod': {'Tree1Bark': 'bark', 'Tree1Leaf': 'drawn', 'Tree1Impostor': 'drawn picture'}}
given['jpeg'] = open(sys.argv[3], 'rb').read()
if sys.argv[2] != '0':
    expected['jpeg'] = {'Tree1Bark': 'jpeg', 'Tree1Leaf': 'jpeg'}
failed = False
for name, want in expected.items():
    found = images(f'{work}/{name}/tree.glb')
    mime = lambda v: 'image/jpeg' if v == 'jpeg' else 'image/png'
    # The impostor's picture is the program's own: a PNG, whatever its bytes.
    if sorted(found) != sorted(want) or any(
            found[k][0] != mime(v) or found[k][1] != given.get(v, found[k][1])
            or (v != 'jpeg' and not found[k][1].startswith(b'\x89PNG')) for k, v in want.items()):
        print(f'{name}: images {sorted(found)}, expected {want}')
        failed = True
sys.exit(1 if failed else 0)
PY

case="same bytes"
for ext in glb obj; do
  cp "$work/card/tree.$ext" "$work/card/first.$ext"
  cp "$work/card/tree_leaf.png" "$work/card/first_leaf.png"
  convert card "$ext" --leaf=card || continue
  cmp -s "$work/card/tree.$ext" "$work/card/first.$ext" || fail ".$ext: a second run wrote other bytes"
  cmp -s "$work/card/tree_leaf.png" "$work/card/first_leaf.png" || fail "another leaf image"
done

case="refusals"
scene=$work/default/treedefl.inc
head -c 400 "$here/files/bark.jpg" >"$work/cut.jpg"
mkdir -p "$work/refused"
for args in "--leaf=card --leaf-texture=$scene|not a readable PNG or JPEG image: not a PNG file" \
            "--leaf=card --leaf-texture=$work/none.png|cannot read the image: No such file" \
            "--bark-texture=$work|cannot read the image: Is a directory" \
            "--bark-texture=$work/cut.jpg|not a readable JPEG image" \
            "--leaf-texture=$work/leaf.png|is for cards"; do
  IFS='|' read -r options words <<<"$args"
  for out in tree.obj tree.glb; do
    # shellcheck disable=SC2086
    "$mesh" $options "$scene" "$work/refused/$out" >/dev/null 2>"$work/refused/err.txt"
    code=$?
    [ "$code" = 1 ] || fail "$options: exit code $code"
    grep -q "^sylvaxis-mesh: .*$words" "$work/refused/err.txt" ||
      fail "$options: $(cat "$work/refused/err.txt")"
  done
done
"$mesh" --bark-texture="$work/bark.png" "$scene" "$work/refused/tree.inc" 2>"$work/refused/err.txt"
[ $? = 1 ] && grep -q '^sylvaxis-mesh: .*POV-Ray include' "$work/refused/err.txt" ||
  fail ".inc: $(cat "$work/refused/err.txt")"
# Images past 16384 pixels a side are refused from their header, before any
# buffer is sized from it: a 65-byte file declaring a row of 300,000,000
# pixels is refused under a cap of 1.5 GB of memory (where no sanitizer
# reserves its own), as is one a pixel too tall; one at the limit is taken.
/usr/bin/python3 - "$work/refused" <<'PY'
import struct, sys, zlib
def png(path, width, height, rows):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    header = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(rows))
                + chunk(b'IEND', b''))
png(f'{sys.argv[1]}/wide.png', 300000000, 1, b'\0' * 8)
png(f'{sys.argv[1]}/tall.png', 1, 16385, b'\0' * 5 * 16385)
png(f'{sys.argv[1]}/limit.png', 16384, 1, b'\0' * (1 + 4 * 16384))
PY
cap=1500000
grep -qa __asan_init "$mesh" && cap=unlimited
for entry in "wide.png|300000000 x 1 pixels, more than the 16384 x 16384" \
             "tall.png|1 x 16385 pixels, more than the 16384 x 16384" "limit.png|"; do
  IFS='|' read -r image words <<<"$entry"
  (ulimit -v "$cap" && exec timeout 20 "$mesh" --leaf=card --leaf-texture="$work/refused/$image" \
     "$scene" "$work/refused/x.glb" >/dev/null 2>"$work/refused/err.txt")
  code=$?
  if [ -z "$words" ]; then
    [ "$code" = 0 ] || fail "$image: exit code $code: $(cat "$work/refused/err.txt")"
    rm -f "$work/refused/x.glb"
  else
    [ "$code" = 1 ] && [ "$(wc -l <"$work/refused/err.txt")" = 1 ] &&
      grep -q "^sylvaxis-mesh: .*/$image: not a readable PNG or JPEG image: $words" "$work/refused/err.txt" ||
      fail "$image: exit code $code: $(cat "$work/refused/err.txt")"
  fi
done
rm -f "$work/refused/"*.png
leftovers=$(ls -A "$work/refused" | grep -v '^err.txt$')
[ -z "$leftovers" ] || fail "files left: $leftovers"
for args in "--bark=drawn $scene $work/refused/tree.obj|--bark=drawn is for .glb and .gltf files" \
            "--bark=drawn --bark-texture=$work/bark.png $scene $work/refused/tree.glb|cannot be given together" \
            "--bark=bright $scene $work/refused/tree.glb|--bark is plain or drawn, not \"bright\""; do
  IFS='|' read -r options words <<<"$args"
  # shellcheck disable=SC2086
  "$mesh" $options >/dev/null 2>"$work/refused/err.txt"
  code=$?
  [ "$code" = 1 ] && grep -qF -- "$words" "$work/refused/err.txt" ||
    fail "$options: exit code $code, $(cat "$work/refused/err.txt")"
  [ -z "$(ls -A "$work/refused" | grep -v '^err.txt$')" ] || fail "$options: files left"
done
"$mesh" --leaf=card --leaf-texture="$work/bark.png" "$scene" "$work/refused/x.glb" 2>"$work/refused/err.txt" ||
  fail "an image without alpha was refused"
grep -q "bark.png has no alpha" "$work/refused/err.txt" || fail "no note of the missing alpha"

case=validator
node_packages texture-node
gltf=(card/tree.glb card/tree.gltf cross/tree.glb user/tree.glb bark/tree.glb broadleaf-card/tree.glb
      lod/tree.glb spray/tree.glb twigs/tree.glb drawn/tree.glb drawn/tree.gltf drawn-lod/tree.glb \
      "${compressed[@]}" "${jpeg[@]}")
if ! report=$(cd "$work" && NODE_PATH="$node_folder/node_modules" node "$here/clients/validate_gltf.js" "${gltf[@]}"); then
  fail "the validator found errors or warnings"
fi
echo "$report"

case=three.js
# three.js takes the drawn bark's maps, its tile's repeat (twice as many
# around as along) and the tangents given.
cp "$here/clients/three_materials.mjs" "$node_folder/"
if maps=$(cd "$work" && timeout 20 node "$node_folder/three_materials.mjs" drawn/tree.glb drawn-lod/tree.glb 2>&1); then
  echo "$maps"
  grep -qE '^MATERIAL drawn/tree.glb Tree1Branches: maps map,normalMap,roughnessMap,aoMap, repeat [0-9.]+ [0-9.]+, tangents yes$' <<<"$maps" ||
    fail "three.js does not take the drawn bark's maps"
  awk '/^MATERIAL drawn\/tree.glb Tree1Branches/ { split($0, w, "repeat "); split(w[2], r, "[ ,]");
       exit !(r[1] > 0 && (r[1] / r[2] - 2) ^ 2 < 1e-4) }' <<<"$maps" || fail "the tile is not twice as long as wide"
  # three.js draws the first level of --lod (the others are named by
  # MSFT_lod, and share its material).
  [ "$(grep -c 'maps map,normalMap,roughnessMap,aoMap' <<<"$maps")" = 2 ] ||
    fail "the first level does not take the drawn bark"
else
  fail "three.js could not load the drawn bark or took over 20 s: $maps"
fi

case=blender
skip_without blender it
# Blender's import of the drawn bark: the colour image into the base colour,
# the normal map through a Normal Map node, the roughness from the
# occlusion image's green, each image through the tile's Mapping.
cat >"$work/drawn.py" <<'PY'
import sys
import numpy
numpy.bool = bool  # Debian's Blender 3.4 glTF importer still uses it
import bpy
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=sys.argv[-1])
nodes = bpy.data.materials['Tree1Bark'].node_tree.nodes
bsdf = next(n for n in nodes if n.type == 'BSDF_PRINCIPLED')
source = lambda name: bsdf.inputs[name].links[0].from_node.type if bsdf.inputs[name].links else None
assert (source('Base Color'), source('Normal'), source('Roughness')) == \
    ('TEX_IMAGE', 'NORMAL_MAP', 'SEPARATE_COLOR'), (source('Base Color'), source('Normal'), source('Roughness'))
images = {n.image.name: n.image.colorspace_settings.name for n in nodes if n.type == 'TEX_IMAGE'}
assert images == {'Tree1Bark': 'sRGB', 'Tree1BarkNormal': 'Non-Color', 'Tree1BarkOcclusion': 'Non-Color'}, images
scales = {tuple(round(v, 4) for v in n.inputs['Scale'].default_value) for n in nodes if n.type == 'MAPPING'}
assert len(scales) == 1 and list(scales)[0][0] > 1, scales
print('DRAWN', scales)
PY
timeout 20 blender -b --factory-startup --python-exit-code 1 -P "$work/drawn.py" -- "$work/drawn/tree.glb" \
  >"$work/drawn.txt" 2>&1 || fail "Blender's import of the drawn bark: $(grep -m 3 -i 'error\|assert' "$work/drawn.txt")"
files=(card/tree.glb card/tree.obj cross/tree.glb cross/tree.obj user/tree.glb user/tree.obj
       bark/tree.glb bark/tree.obj lod/tree.glb spray/tree.glb spray/tree.obj twigs/tree.glb)
expect=()
[ ${#jpeg[@]} -eq 0 ] || { files+=(jpeg/tree.glb jpeg/tree.obj)
  expect=(jpeg/tree.glb=user:32:32,user:32:32 jpeg/tree.obj=none,user:32:32); }
if ! (cd "$work" && timeout 300 "${blender[@]}" -b --factory-startup --python-exit-code 1 \
        -P "$here/clients/blender_textures.py" -- "${files[@]}" >blender.txt 2>&1); then
  fail "Blender failed or took over 300 s: $(grep -i -m 5 error "$work/blender.txt")"
fi
grep '^TEXTURES ' "$work/blender.txt" | sed 's/^TEXTURES //' >"$work/textures.json"
if ! (cd "$work" && python3 "$here/measures/check_textures.py" \
        card/tree.glb=drawn,none card/tree.obj=drawn,none cross/tree.glb=drawn,none \
        cross/tree.obj=drawn,none user/tree.glb=user:64:32,none user/tree.obj=user:64:32,none \
        bark/tree.glb=none,user:32:32 bark/tree.obj=none,user:32:32 lod/tree.glb=drawn,user:32:32,impostor \
        spray/tree.glb=spray,none spray/tree.obj=spray,none twigs/tree.glb=none,none "${expect[@]}" \
        --same card/tree.glb card/tree.obj Tree1Leaves --same cross/tree.glb cross/tree.obj Tree1Leaves \
        --same bark/tree.glb bark/tree.obj Tree1Branches --same spray/tree.glb spray/tree.obj Tree1Leaves \
        <textures.json); then
  fail "Blender's imports do not carry the textures"
fi
end_checks
