# Pieces shared by the mesh script tests. Each script sets exe (sylvaxis),
# mesh (sylvaxis-mesh) and work (a scratch folder), then sources this file:
#   source "$(dirname "$0")/mesh_support.sh"
# shellcheck shell=bash
# shellcheck disable=SC2154
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)
source "$top/tests/support/script_support.sh"

# skip_without COMMAND WHAT: the test is skipped (exit code 77) where
# COMMAND is missing, saying how scripts/install-deps.sh test installs WHAT.
skip_without() {
  command -v "$1" >/dev/null && return 0
  echo "SKIP: $1 is not installed (scripts/install-deps.sh test installs $2)"
  exit 77
}

# Debian's Blender runs on Debian's Python, and takes for it the first
# python3.11 on PATH: with pyenv's first (as `pyenv exec` puts it), it finds
# neither numpy nor what its glTF importer needs. Scripts run it as
# "${blender[@]}" -b ..., with Debian's Python found first.
# A Blender that hangs is stopped after 90 s (exit code 124), well before
# ctest would give up on the test.
blender=(timeout -k 5 90 env "PATH=/usr/bin:$PATH" blender)

# The trees every client reads: the default, each preset (broadleaf has a
# named leaf), and the default with no leaves, with no branches, with neither.
trees=(default broad upright bush sparse broadleaf)
empty_trees=(noleaves nobranches bare)

# grow_trees: $work/TREE/treedefl.inc for every tree above.
grow_trees() {
  local tree scene
  for tree in "${trees[@]}"; do
    mkdir -p "$work/$tree"
    local args=()
    [ "$tree" = default ] || { cp "$top/examples/$tree.ini" "$work/$tree/tree.ini"; args=(tree.ini); }
    (cd "$work/$tree" && SYLVAXIS_PREVIEW=none "$exe" "${args[@]}" </dev/null >/dev/null 2>&1) ||
      { echo "growing $tree failed" >&2; exit 1; }
  done
  scene=$work/default/treedefl.inc
  mkdir -p "$work/noleaves" "$work/nobranches" "$work/bare"
  grep -v '^sphere' "$scene" >"$work/noleaves/treedefl.inc"
  grep -v '^cone' "$scene" >"$work/nobranches/treedefl.inc"
  grep -v -e '^cone' -e '^sphere' "$scene" >"$work/bare/treedefl.inc"
}

# Record counts of a scene: branch_records SCENE, leaf_records SCENE.
branch_records() { grep -c '^cone' "$1" || true; }
leaf_records() { grep -c -e '^sphere' -e '^object' "$1" || true; }

# With the default options and --closed every branch is 34 vertices and 28
# triangles (a tube of 8 sides and its two end discs), every leaf 43 vertices
# and 48 triangles (an ellipsoid of 8 sides in 4 bands). Without --closed a
# branch leaves out each end disc that lies inside another, 8 vertices and 6
# triangles each.
branch_vertices=34 branch_triangles=28 leaf_vertices=43 leaf_triangles=48

# node_packages FOLDER: the npm packages of package-lock.json (the glTF
# validator, three.js) installed into $build/FOLDER, a folder of the test's
# own so that tests can run at once; the test is skipped (exit code 77) where
# node, npm or the registry is missing. Sets node_folder.
node_packages() {
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    echo "SKIP: node and npm are not installed (scripts/install-deps.sh test installs them)"
    exit 77
  fi
  node_folder=$build/$1
  # Tests that run at once and share a folder take turns installing it.
  mkdir -p "$build"
  exec 8>"$build/.$1.lock"
  flock 8
  if ! cmp -s "$here/clients/package-lock.json" "$node_folder/package-lock.json" ||
     [ ! -d "$node_folder/node_modules/gltf-validator" ] || [ ! -d "$node_folder/node_modules/three" ]; then
    mkdir -p "$node_folder"
    cp "$here/clients/package.json" "$here/clients/package-lock.json" "$node_folder/"
    if ! (cd "$node_folder" && npm ci --no-audit --no-fund >npm.txt 2>&1); then
      cat "$node_folder/npm.txt"
      rm -f "$node_folder/package-lock.json"
      echo "SKIP: npm ci could not install the glTF validator and three.js"
      exit 77
    fi
  fi
  flock -u 8
}

# convert TREE EXTENSION [OPTIONS...]: $work/TREE/tree.EXTENSION.
convert() {
  local tree=$1 ext=$2
  shift 2
  "$mesh" "$@" "$work/$tree/treedefl.inc" "$work/$tree/tree.$ext" 2>"$work/$tree/mesh-$ext.txt" ||
    { fail "$tree: sylvaxis-mesh to .$ext failed: $(cat "$work/$tree/mesh-$ext.txt")"; return 1; }
}
