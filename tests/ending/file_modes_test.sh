#!/usr/bin/env bash
# Every file the three programs create takes the mode a new file gets from
# the umask (0666 & ~umask), under two umasks: the scene, the part files,
# sylvaxis-mesh's files (the images beside an OBJ included), the forest's
# files and its trees'. Replaced, a scene and the part files keep the mode of
# the file they replace; every other file is a new one renamed over the old.
# The suite runs as root, which reads an owner-only file all the same, so
# only the modes themselves show a file that others cannot read.
#   file_modes_test.sh SYLVAXIS
set -uo pipefail
exe=$(realpath "$1")
mesh=$(dirname "$exe")/sylvaxis-mesh
forest=$(dirname "$exe")/sylvaxis-forest
source "$(dirname "$0")/../support/script_support.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
limit=60
[ -x "$mesh" ] || { echo "SKIP: this build has no sylvaxis-mesh (it needs tinygltf)"; exit 77; }

# Each file: how its mode is set when it is new, and when it replaces a file
# of mode 604: "umask" for 0666 & ~umask, "kept" for 604.
files=(
  "treedefl.inc|umask|kept"
  "temp1.\$\$\$|umask|kept"
  "temp2.\$\$\$|umask|kept"
  "tree.glb|umask|umask"
  "tree.gltf|umask|umask"
  "tree.obj|umask|umask"
  "tree.mtl|umask|umask"
  "tree.inc|umask|umask"
  "card.obj|umask|umask"
  "card.mtl|umask|umask"
  "card_leaf.png|umask|umask"
  "forest/forest.plan|umask|umask"
  "forest/forest.pov|umask|umask"
  "forest/forest.inc|umask|umask"
  "forest/forest.json|umask|umask"
  "forest/forest.glb|umask|umask"
  "forest/treedefl_1.ini|umask|umask"
  "forest/treedefl_1.inc|umask|umask"
  "forest/treedefl_1.glb|umask|umask"
)

# make_all ROUND: every file above, in the current folder. The second round
# converts with another option, so the forest writes its plan and every mesh
# again, and regrows its first tree, whose scene is cut.
make_all() {
  local option=--sides=8
  [ "$1" = replaced ] && { option=--sides=6; truncate -s 100 forest/treedefl_1.inc; }
  SYLVAXIS_PREVIEW=none timeout "$limit" "$exe" </dev/null >/dev/null 2>&1 || fail "sylvaxis failed"
  for out in tree.glb tree.gltf tree.obj tree.inc; do
    timeout "$limit" "$mesh" "$option" treedefl.inc "$out" 2>>mesh.txt || fail "sylvaxis-mesh $out failed"
  done
  timeout "$limit" "$mesh" "$option" --leaf=card treedefl.inc card.obj 2>>mesh.txt ||
    fail "sylvaxis-mesh card.obj failed"
  timeout "$limit" "$forest" forest.ini 2 --mesh glb --mesh-option="$option" >forest.txt 2>&1 ||
    fail "sylvaxis-forest failed: $(cat forest.txt)"
}

for mask in 022 027; do
  dir=$scratch/$mask
  mkdir -p "$dir"
  (
    cd "$dir" || exit 1
    umask "$mask"
    printf '# The default tree.\r\n' >forest.ini
    for round in new replaced; do
      case="umask $mask, $round"
      if [ "$round" = replaced ]; then
        for entry in "${files[@]}"; do chmod 604 "${entry%%|*}"; done
      fi
      make_all "$round"
      for entry in "${files[@]}"; do
        IFS='|' read -r file new replaced <<<"$entry"
        how=$new
        [ "$round" = replaced ] && how=$replaced
        want=$(printf '%o' $((0666 & ~0$mask)))
        [ "$how" = kept ] && want=604
        got=$(stat -c %a "$file" 2>/dev/null) || { fail "$file: not made"; continue; }
        [ "$got" = "$want" ] || fail "$file: mode $got, expected $want"
      done
    done
    [ "$failures" = 0 ]
  ) || failures=$((failures + 1))
done
end_checks
