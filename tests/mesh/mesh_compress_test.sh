#!/usr/bin/env bash
# --compress: for the default tree (also with card leaves and 3 sides, and with
# wind data as COLOR_0 or _WIND), every
# preset, the named-leaf tree and the trees with an empty part, the
# compressed .glb has no error and no warning in the Khronos glTF validator,
# and three.js with meshoptimizer's decoder reads from it the plain .glb's
# triangles, and its positions, normals and texture coordinates within their
# quantization, its wind data exactly. A tree's compressed .glb is at most 35 % of its plain .glb;
# the ratios are printed. --compress is refused for the other formats. npm
# installs the validator and three.js from package-lock.json into the build
# tree.
#   mesh_compress_test.sh SYLVAXIS SYLVAXIS_MESH BUILD_FOLDER
set -uo pipefail
exe=$(realpath "$1")
mesh=$(realpath "$2")
build=$(realpath -m "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/mesh_support.sh"

node_packages compress-node
if "$mesh" --compress /dev/null "$work/probe.glb" 2>&1 | grep -q 'without'; then
  echo "SKIP: sylvaxis-mesh was built without meshoptimizer (scripts/install-deps.sh test installs it)"
  exit 77
fi
grow_trees
# The default tree with the engines' leaf, cards, and the fewest sides: the
# least that the codecs have to work on.
mkdir -p "$work/card" && cp "$work/default/treedefl.inc" "$work/card/"
# And with wind data, as COLOR_0 and as an attribute of its own.
for tree in wind own; do mkdir -p "$work/$tree" && cp "$work/default/treedefl.inc" "$work/$tree/"; done
packed=() pairs=()
for tree in "${trees[@]}" card wind own "${empty_trees[@]}"; do
  case=$tree
  options=()
  [ "$tree" = card ] && options=(--leaf=card --sides=3 --scale=0.5)
  [ "$tree" = wind ] && options=(--wind)
  [ "$tree" = own ] && options=(--wind-attribute=_WIND --leaf=card)
  convert "$tree" glb "${options[@]}" || continue
  if ! "$mesh" --compress "${options[@]}" "$work/$tree/treedefl.inc" "$work/$tree/packed.glb" \
         2>"$work/$tree/packed.txt"; then
    fail "sylvaxis-mesh --compress failed: $(cat "$work/$tree/packed.txt")"
    continue
  fi
  packed+=("$tree/packed.glb")
  pairs+=("$tree/tree.glb" "$tree/packed.glb")
  plain_bytes=$(stat -c %s "$work/$tree/tree.glb")
  packed_bytes=$(stat -c %s "$work/$tree/packed.glb")
  percent=$(awk -v a="$packed_bytes" -v b="$plain_bytes" 'BEGIN { printf "%.1f", 100 * a / b }')
  echo "$tree: $plain_bytes bytes plain, $packed_bytes compressed ($percent %)"
  # The trees without a part are small enough that the JSON is most of them.
  case " ${trees[*]} card " in
    *" $tree "*) awk -v p="$percent" 'BEGIN { exit !(p <= 35) }' ||
                   fail "the compressed .glb is $percent % of the plain one, more than 35 %" ;;
  esac
done

case=validator
if ! report=$(cd "$work" && NODE_PATH="$node_folder/node_modules" node "$here/clients/validate_gltf.js" "${packed[@]}"); then
  fail "the validator found errors or warnings: $report"
fi
echo "$report"

case=three.js
# A module finds three from its own folder (NODE_PATH is for require).
cp "$here/clients/compare_meshopt.mjs" "$node_folder/"
if compared=$(cd "$work" && timeout 20 node "$node_folder/compare_meshopt.mjs" "${pairs[@]}" 2>&1); then
  echo "$compared"
else
  fail "three.js did not read the plain meshes back, or took over 20 s: $compared"
fi

# --compress is the .glb's alone.
for ext in gltf obj inc; do
  case=$ext
  if "$mesh" --compress "$work/default/treedefl.inc" "$work/refused.$ext" 2>"$work/refused.txt"; then
    fail "--compress to .$ext was not refused"
  fi
  grep -qx 'sylvaxis-mesh: --compress is for .glb files (sylvaxis-mesh --help tells more)' "$work/refused.txt" ||
    fail "the refusal says: $(cat "$work/refused.txt")"
  [ ! -e "$work/refused.$ext" ] || fail "a refused run left refused.$ext"
done
end_checks
