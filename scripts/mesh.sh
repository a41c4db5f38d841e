#!/usr/bin/env bash
# Grows a tree and converts it into a mesh with sylvaxis-mesh.
#   scripts/mesh.sh BUILD [PARAMETER_FILE] [OUTPUT] [sylvaxis-mesh options...]
# The tree is grown in a scratch folder with no preview and no key waits;
# the mesh is written to OUTPUT (tree.glb by default), its format named by
# the extension (.glb, .gltf, .obj with a .mtl beside it, .inc).
set -euo pipefail

build=$(realpath "$1")
params=${2:-}
output=${3:-tree.glb}
shift $(($# < 3 ? $# : 3))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -n "$params" ] && cp "$params" "$work/tree.ini"
(cd "$work" && SYLVAXIS_PREVIEW=none "$build/sylvaxis" ${params:+tree.ini} </dev/null >/dev/null 2>"$work/console.txt") ||
  { cat "$work/console.txt" >&2; exit 1; }

# The scene file is the newest file the run wrote besides the part files.
scene=$(cd "$work" && ls -t | grep -v -e '^temp[12]\.\$\$\$$' -e '^tree\.ini$' -e '^console\.txt$' | head -n 1)
[ -n "$scene" ] || { echo "mesh: the run wrote no scene file (an empty file name writes it to the standard output)" >&2; exit 1; }
"$build/sylvaxis-mesh" "$@" "$work/$scene" "$output"
echo "wrote $output"
