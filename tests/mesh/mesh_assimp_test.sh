#!/usr/bin/env bash
# assimp reads the .glb and the .obj of the default tree, every preset and
# the tree without leaves as a raw import, with one mesh a part, named as the
# parts are, and the counts the pieces give: a .glb keeps every vertex of
# every piece, and assimp's OBJ reader makes one vertex of every corner. The
# files are --closed, so that every branch's piece is the same.
#   mesh_assimp_test.sh SYLVAXIS SYLVAXIS_MESH BUILD_FOLDER
set -uo pipefail
exe=$(realpath "$1")
mesh=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/mesh_support.sh"

skip_without assimp assimp-utils

grow_trees
for tree in "${trees[@]}" noleaves; do
  scene=$work/$tree/treedefl.inc
  branches=$(branch_records "$scene")
  leaves=$(leaf_records "$scene")
  leafName=$(grep -o -m 1 '^object{[^ ]*' "$scene" | sed 's/^object{//')
  [ -n "$leafName" ] || leafName=Tree1Leaves
  for ext in glb obj; do
    case=$tree.$ext
    convert "$tree" "$ext" --closed || continue
    if ! info=$(assimp info "$work/$tree/tree.$ext" -r 2>&1); then
      fail "assimp could not read it: $(tail -n 3 <<<"$info")"
      continue
    fi
    # "    0 (Tree1Branches): [9214 / 0 / 7588 | triangle]"
    want=()
    corners() { [ "$ext" = obj ] && echo $((3 * $2)) || echo "$1"; }
    [ "$branches" -gt 0 ] && want+=("Tree1Branches $(corners $((branches * branch_vertices)) $((branches * branch_triangles))) $((branches * branch_triangles))")
    [ "$leaves" -gt 0 ] && want+=("$leafName $(corners $((leaves * leaf_vertices)) $((leaves * leaf_triangles))) $((leaves * leaf_triangles))")
    got=$(sed -n -E 's/^ +[0-9]+ \(([^)]*)\): \[([0-9]+) \/ 0 \/ ([0-9]+) \| triangle\]$/\1 \2 \3/p' <<<"$info")
    if [ "$got" != "$(printf '%s\n' "${want[@]}")" ]; then
      fail "meshes (name vertices faces): got [$(echo $got)], expected [${want[*]}]"
    else
      echo "$case: $(echo "$got" | tr '\n' ';')"
    fi
  done
done
end_checks
