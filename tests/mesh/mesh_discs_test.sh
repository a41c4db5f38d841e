#!/usr/bin/env bash
# A branch's end disc that lies inside another branch is left out, unless
# --closed: for the default tree and every preset, each format leaves out
# the same discs (8 vertices and 6 triangles each) and keeps every leaf; the
# branches' triangles of the .glb, the .obj and the .inc agree. Prints the
# discs left out and the triangles and bytes saved. (The silhouette test
# renders the default .inc: the surface stays whole.)
#   mesh_discs_test.sh SYLVAXIS SYLVAXIS_MESH BUILD_FOLDER
set -uo pipefail
exe=$(realpath "$1")
mesh=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/mesh_support.sh"

# counts FILE: "branch-vertices branch-triangles leaf-triangles" of a mesh file.
counts() {
  python3 - "$1" <<'PY'
import json, re, struct, sys
path = sys.argv[1]
if path.endswith('.glb'):
    data = open(path, 'rb').read()
    model = json.loads(data[20:20 + struct.unpack_from('<I', data, 12)[0]])
    parts = []
    for node in model['nodes'][1:]:
        p = model['meshes'][node['mesh']]['primitives'][0] if 'mesh' in node else None
        parts.append((model['accessors'][p['attributes']['POSITION']]['count'],
                      model['accessors'][p['indices']]['count'] // 3) if p else (0, 0))
    print(parts[0][0], parts[0][1], parts[1][1])
elif path.endswith('.obj'):
    part, v, f = None, {}, {}
    for line in open(path):
        if line.startswith('o '):
            part = 'b' if line.strip().endswith('Branches') else 'l'
        elif line.startswith('v '):
            v[part] = v.get(part, 0) + 1
        elif line.startswith('f '):
            f[part] = f.get(part, 0) + 1
    print(v.get('b', 0), f.get('b', 0), f.get('l', 0))
else:
    text = open(path, encoding='latin-1').read()
    v = [int(n) for n in re.findall(r'vertex_vectors \{ (\d+),', text)]
    f = [int(n) for n in re.findall(r'face_indices \{ (\d+),', text)]
    print(v[0], f[0], f[1] if len(f) > 1 else 0)
PY
}

grow_trees
total_closed=0 total_open=0
for tree in "${trees[@]}"; do
  [ "$tree" = broadleaf ] && continue  # its leaves are the scene's own objects in the .inc
  case=$tree
  for ext in glb obj inc; do
    convert "$tree" "$ext" --closed && mv "$work/$tree/tree.$ext" "$work/$tree/closed.$ext"
    convert "$tree" "$ext" || continue
  done
  read -r cv ct cl <<<"$(counts "$work/$tree/closed.glb")"
  read -r ov ot ol <<<"$(counts "$work/$tree/tree.glb")"
  discs=$(((cv - ov) / 8))
  [ $((cv - ov)) -eq $((8 * discs)) ] && [ $((ct - ot)) -eq $((6 * discs)) ] ||
    fail "closed $cv vertices $ct triangles, open $ov vertices $ot triangles: not whole discs"
  [ "$discs" -gt 0 ] || fail "no disc is left out"
  [ "$cl" = "$ol" ] || fail "the leaves changed: $cl triangles, then $ol"
  for ext in obj inc; do
    [ "$(counts "$work/$tree/tree.$ext")" = "$ov $ot $ol" ] ||
      fail ".$ext has $(counts "$work/$tree/tree.$ext"), the .glb $ov $ot $ol"
  done
  branches=$(branch_records "$work/$tree/treedefl.inc")
  closed_bytes=$(stat -c %s "$work/$tree/closed.glb") open_bytes=$(stat -c %s "$work/$tree/tree.glb")
  total_closed=$((total_closed + ct + cl)) total_open=$((total_open + ot + ol))
  echo "$tree: $discs of $((2 * branches)) end discs left out; branch triangles $ct -> $ot" \
    "($(((ct - ot) * 100 / ct)) %), all triangles $((ct + cl)) -> $((ot + ol)), .glb $closed_bytes -> $open_bytes bytes"
done
echo "all presets: triangles $total_closed -> $total_open"
end_checks
