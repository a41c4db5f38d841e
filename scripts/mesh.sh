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
# The file is read where it is, so that the warnings name the user's own file.
[ -n "$params" ] && params=$(realpath "$params")
(cd "$work" && SYLVAXIS_PREVIEW=none "$build/sylvaxis" ${params:+"$params"} </dev/null >/dev/null 2>"$work/console.txt") ||
  { cat "$work/console.txt" >&2; exit 1; }
# The program's own lines of warning, the dialogue left out; its summary
# names the scene in the scratch folder, which goes when this ends.
grep -a '^sylvaxis: ' "$work/console.txt" | grep -av '^sylvaxis: wrote ' >&2 || true

# The scene file is the newest file the run wrote besides the part files.
scene=$(cd "$work" && ls -t | grep -v -e '^temp[12]\.\$\$\$$' -e '^console\.txt$' | head -n 1)
[ -n "$scene" ] || { echo "mesh: the run wrote no scene file (an empty file name writes it to the standard output)" >&2; exit 1; }
"$build/sylvaxis-mesh" "$@" "$work/$scene" "$output"
echo "wrote $output"
