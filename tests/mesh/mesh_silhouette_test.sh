#!/usr/bin/env bash
# POV-Ray renders the mesh2 include in place of the cone scene, from the same
# orthographic camera (framed on the cone scene), from the front and from the
# side; the two silhouettes must overlap, intersection over union, by at least
# 0.95 at 640 x 480. That is where the mesh stands where POV-Ray puts the
# cones and leaves, leaf rotations and handedness included. The includes of
# the trees with an empty part must render too.
#   mesh_silhouette_test.sh SYLVAXIS SYLVAXIS_MESH BUILD_FOLDER
set -uo pipefail
exe=$(realpath "$1")
mesh=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/mesh_support.sh"

skip_without povray it
least=0.95
width=640 height=480

# render TREE FILE SIDE OUTPUT
render() {
  printf '#declare FramingFile = "treedefl.inc";\n#declare TreeFile = "%s";\n#macro TreeObject() Tree1 #end\n#declare Side = %s;\n#include "silhouette.pov"\n' \
    "$2" "$3" >"$work/$1/view.pov"
  (cd "$work/$1" && povray +Iview.pov +L"$here/measures" +O"$4" +W$width +H$height -A -D -V >povray.txt 2>&1) ||
    { fail "POV-Ray failed on $2: $(grep -i -m 3 error "$work/$1/povray.txt")"; return 1; }
  if grep -qi 'parse error\|possible parse error' "$work/$1/povray.txt"; then
    fail "POV-Ray: $(grep -i -m 3 'error' "$work/$1/povray.txt")"
  fi
}

grow_trees
for tree in "${trees[@]}"; do
  case=$tree
  convert "$tree" inc || continue
  figures=()
  for side in 0 1; do
    view=$([ $side = 0 ] && echo front || echo side)
    render "$tree" treedefl.inc $side "cones-$view.png" && render "$tree" tree.inc $side "mesh-$view.png" || continue
    iou=$(python3 "$here/measures/silhouette_iou.py" "$work/$tree/cones-$view.png" "$work/$tree/mesh-$view.png")
    figures+=("$view $iou")
    python3 -c "import sys; sys.exit(0 if float('$iou') >= $least else 1)" ||
      fail "the $view silhouettes overlap by $iou, less than $least"
  done
  echo "$tree: intersection over union ${figures[*]}"
done
for tree in "${empty_trees[@]}"; do
  case=$tree
  convert "$tree" inc || continue
  # An empty tree has no bounds to frame: it is drawn through the default
  # tree's frame.
  cp "$work/default/treedefl.inc" "$work/$tree/frame.inc"
  printf '#declare FramingFile = "frame.inc";\n#declare TreeFile = "tree.inc";\n#macro TreeObject() Tree1 #end\n#declare Side = 0;\n#include "silhouette.pov"\n' >"$work/$tree/view.pov"
  if (cd "$work/$tree" && povray +Iview.pov +L"$here/measures" +Oempty.png +W64 +H48 -A -D -V >povray.txt 2>&1); then
    echo "$tree: the include renders"
  else
    fail "POV-Ray failed: $(grep -i -m 3 error "$work/$tree/povray.txt")"
  fi
done
end_checks
