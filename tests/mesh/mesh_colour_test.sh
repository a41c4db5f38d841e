#!/usr/bin/env bash
# The texture lines' colours are display colours: the mesh's materials carry
# their linear values (Brown's in the default tree's .glb and .mtl), and the
# lit bark of the default tree keeps Brown's hue and saturation (0.75 in
# colors.inc) where it is rendered, by POV-Ray through examples/scene.pov and
# by Blender from the .glb: a mean saturation of at least 0.6 in both (taken
# for linear light, Brown pales to a pink of 0.46). Blender darkens the bark
# by --wind's COLOR_0, and renders it as without wind data under
# --wind-attribute=_WIND.
#   mesh_colour_test.sh SYLVAXIS SYLVAXIS_MESH BUILD_FOLDER
set -uo pipefail
exe=$(realpath "$1")
mesh=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/mesh_support.sh"

skip_without povray it
skip_without blender it
least=0.6

mkdir -p "$work/default"
(cd "$work/default" && SYLVAXIS_PREVIEW=none "$exe" </dev/null >/dev/null 2>&1) || { echo "growing the tree failed" >&2; exit 1; }

case="linear materials"
convert default glb && python3 - "$work/default/tree.glb" <<'PY' || fail "the glTF's colours"
import json, struct, sys
data = open(sys.argv[1], "rb").read()
model = json.loads(data[20:20 + struct.unpack_from("<I", data, 12)[0]])
bark, leaf = (m["pbrMetallicRoughness"]["baseColorFactor"] for m in model["materials"])
# colors.inc's Brown, 0.647059 0.164706 0.164706, and Green, 0 1 0.
want = [0.3762623, 0.0231534, 0.0231534, 1]
assert all(abs(a - b) < 1e-6 for a, b in zip(bark, want)), bark
assert leaf == [0, 1, 0, 1], leaf
PY
convert default obj && { grep -qx 'Kd 0.37626234 0.023153396 0.023153396' "$work/default/tree.mtl" ||
  fail "the .mtl's bark colour: $(grep Kd "$work/default/tree.mtl")"; }

# saturation PNG [BACKGROUND.png]: the figure of the lit bark, checked.
saturation() {
  local figure
  figure=$(python3 "$here/measures/bark_saturation.py" "$@") || { fail "no figure"; return; }
  echo "$case: lit bark pixels and their mean saturation: $figure"
  python3 -c "import sys; sys.exit(0 if float('${figure#* }') >= $least else 1)" ||
    fail "the lit bark's mean saturation is ${figure#* }, less than $least"
}

# The branches alone, and the same scene with them seen by no camera (their
# shadows kept): the pixels that differ are the bark's.
case=POV-Ray
for seen in bark background; do
  printf '#version 3.7;\n#declare TreeFile = "treedefl.inc";\n#macro TreeObject() object { Tree1Branches %s } #end\n#include "scene.pov"\n' \
    "$([ $seen = background ] && echo no_image)" >"$work/default/$seen.pov"
  (cd "$work/default" && timeout 20 povray +I$seen.pov +L"$top/examples" +O$seen.png +W320 +H240 -A -D -V \
    >povray.txt 2>&1) || fail "POV-Ray failed or took over 20 s: $(grep -i -m 3 error "$work/default/povray.txt")"
done
[ -s "$work/default/background.png" ] && saturation "$work/default/bark.png" "$work/default/background.png"

case=Blender
if timeout 20 "${blender[@]}" -b --factory-startup --python-exit-code 1 -P "$here/clients/blender_bark.py" -- \
    "$work/default/tree.glb" "$work/default/blender.png" >"$work/blender.txt" 2>&1; then
  saturation "$work/default/blender.png"
else
  fail "Blender failed or took over 20 s: $(grep -i -m 5 error "$work/blender.txt")"
fi

# Blender takes COLOR_0 as a colour and multiplies the base colour by it, so
# the wind data darkens the bark (its distance is 0 at the trunk's base);
# under an attribute of its own the bark renders as without wind data.
case="Blender, wind"
for variant in wind:--wind own:--wind-attribute=_WIND; do
  name=${variant%%:*}
  mkdir -p "$work/$name" && cp "$work/default/treedefl.inc" "$work/$name/"
  convert "$name" glb "${variant#*:}" &&
    { timeout 20 blender -b --factory-startup --python-exit-code 1 -P "$here/clients/blender_bark.py" -- \
        "$work/$name/tree.glb" "$work/$name/blender.png" >"$work/$name/blender.txt" 2>&1 ||
      fail "Blender failed or took over 20 s: $(grep -i -m 5 error "$work/$name/blender.txt")"; }
done
if [ -s "$work/wind/blender.png" ] && [ -s "$work/own/blender.png" ]; then
  python3 - "$here" "$work/default/blender.png" "$work/wind/blender.png" "$work/own/blender.png" <<'PY' ||
import sys
sys.path.insert(0, sys.argv[1] + '/../render')
from png_colours import pixels
plain, wind, own = (list(pixels(p)) for p in sys.argv[2:5])
bright = lambda picture: sum(max(p) for p in picture) / max(1, sum(1 for p in picture if any(p)))
print(f'mean value of the bark: {bright(plain):.1f} plain, {bright(wind):.1f} with COLOR_0, '
      f'{bright(own):.1f} with _WIND')
assert max(max(abs(a - b) for a, b in zip(p, q)) for p, q in zip(plain, own)) <= 2, '_WIND tints the bark'
assert bright(wind) < 0.9 * bright(plain), 'COLOR_0 no longer darkens the bark'
PY
    fail "the wind data's render in Blender"
fi
end_checks
