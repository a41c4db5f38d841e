#!/usr/bin/env bash
# sylvaxis-mesh on one thread, on two and on many (SYLVAXIS_THREADS) writes
# the same bytes, in every format and with the options that change the
# pieces, the levels or the axes; and a scene with two faults gives the same
# one line for the first of them, whichever thread meets which first.
#   mesh_threads_test.sh SYLVAXIS SYLVAXIS_MESH BUILD_FOLDER
set -uo pipefail
exe=$(realpath "$1")
mesh=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/mesh_support.sh"

grow_trees
counts=(1 2 7)

# The files a conversion to OUT writes: OUT itself, and the .mtl beside an
# OBJ file, or the four levels' OBJ files and the impostor's picture (whose
# bytes the .glb and .gltf of --lod embed).
written() {
  local out=$1
  shift
  case " $* $out " in
    *" --lod "*.obj" ")
      echo "${out%.obj}.mtl ${out%.obj}_LOD0.obj ${out%.obj}_LOD1.obj ${out%.obj}_LOD2.obj" \
        "${out%.obj}_LOD3.obj ${out%.obj}_impostor.png" ;;
    *.obj" ") echo "$out ${out%.obj}.mtl" ;;
    *) echo "$out" ;;
  esac
}

# same_on_every_count TREE EXTENSION [OPTIONS...]: the conversion's files on
# each thread count, compared with one thread's.
same_on_every_count() {
  local tree=$1 ext=$2
  shift 2
  local threads file
  for threads in "${counts[@]}"; do
    mkdir -p "$work/$tree/t$threads"
    if ! SYLVAXIS_THREADS=$threads "$mesh" "$@" "$work/$tree/treedefl.inc" "$work/$tree/t$threads/tree.$ext" \
         2>"$work/$tree/t$threads/err.txt"; then
      fail "$threads threads: $(cat "$work/$tree/t$threads/err.txt")"
      return
    fi
  done
  for threads in "${counts[@]:1}"; do
    for file in $(written "tree.$ext" "$@"); do
      cmp -s "$work/$tree/t1/$file" "$work/$tree/t$threads/$file" ||
        fail "$file on $threads threads differs from one thread's"
    done
  done
}

for tree in "${trees[@]}" "${empty_trees[@]}"; do
  for ext in glb gltf obj inc; do
    case="$tree .$ext"
    same_on_every_count "$tree" "$ext"
  done
done
# The options on the default tree, the named leaf's and the largest.
options=(
  "glb --leaf=card"
  "obj --closed"
  "inc --closed --sides=3"
  "glb --lod"
  "gltf --lod"
  "obj --lod"
  "obj --lod --leaf=card --up=z"
  "obj --up=z --scale=10"
  "inc --scale=0.5 --leaf-sides=64"
  "glb --compress"
  "glb --wind"
  "gltf --wind --leaf=cross"
  "glb --wind --lod"
  "glb --lod --bark=drawn --wind"
  "gltf --lod --min-sides=3 --leaf=cross --closed"
  "obj --leaf=card"
  "gltf --bark=drawn --wind-attribute=_WIND"
  "glb --bark=drawn --wind --compress"
)
for tree in default broadleaf upright; do
  for entry in "${options[@]}"; do
    read -r ext opts <<<"$entry"
    case="$tree .$ext $opts"
    [ "$opts" = --compress ] && ! "$mesh" --help | grep -q -- --compress && continue
    # shellcheck disable=SC2086
    same_on_every_count "$tree" "$ext" $opts
  done
done
# Leaves several to a twig, drawn from each record's numbers, on any count;
# --height measures the tree on the threads too.
for tree in default upright; do
  for entry in "glb --leaf=card --leaves-per-twig=6 --leaf-scale=1.5 --leaf-orient=random --height=12" \
               "obj --leaves-per-twig=2 --leaf-orient=up --leaf-color=#4a7a2c"; do
    read -r ext opts <<<"$entry"
    case="$tree .$ext $opts"
    # shellcheck disable=SC2086
    same_on_every_count "$tree" "$ext" $opts
  done
done

# Two faults in a scene far apart, so that other threads reach the later
# one first: the message names the first. sed expressions act on the CR LF
# lines of the upright tree (its branches on lines 4 to 6,014, its leaves on
# 6,019 to 12,130). A mesh beyond single precision is found only as the
# records' pieces are made, and only after the whole scene was read and
# checked.
scene=$work/upright/treedefl.inc
bad=(
  "two malformed cones|20s/ >,/ >/;5000s/ >,/ >/|20|malformed branch record"
  "a cone and a cut end|300s/ >,/ >/;\$d|300|malformed branch record"
  "a leaf and text after the end|9000s/translate/move/;\$a\\\\junk|9000|malformed leaf record"
  "two cones beyond single precision|40s/< [^>]*>, [^ <]* </< 3.4E+38, 3.4E+38, 3.4E+38 >, 3.4E+38 </;4000s/< [^>]*>, [^ <]* </< 3.4E+38, 3.4E+38, 3.4E+38 >, 3.4E+38 </|40|single precision"
  "a cone beyond single precision and a later malformed leaf|40s/< [^>]*>, [^ <]* </< 3.4E+38, 3.4E+38, 3.4E+38 >, 3.4E+38 </;9000s/translate/move/|9000|malformed leaf record"
  "two leaves beyond single precision|7000s/scale  [^r]*rotate/scale 3.4E+0038 rotate/;12000s/scale  [^r]*rotate/scale 3.4E+0038 rotate/|7000|single precision"
)
for entry in "${bad[@]}"; do
  IFS='|' read -r name expression line words <<<"$entry"
  case=$name
  dir=$work/bad/${name// /_}
  mkdir -p "$dir"
  sed -e "$expression" "$scene" >"$dir/scene.inc"
  for ext in glb obj inc; do
    for threads in "${counts[@]}"; do
      SYLVAXIS_THREADS=$threads "$mesh" "$dir/scene.inc" "$dir/tree.$ext" 2>"$dir/err$threads.txt"
      code=$?
      [ "$code" = 1 ] || fail ".$ext on $threads threads: exit code $code, expected 1"
      message=$(cat "$dir/err$threads.txt")
      case "$message" in
        "sylvaxis-mesh: $dir/scene.inc:$line: "*"$words"*) ;;
        *) fail ".$ext on $threads threads: \"$message\", expected line $line and \"$words\"" ;;
      esac
      cmp -s "$dir/err1.txt" "$dir/err$threads.txt" || fail ".$ext: another message on $threads threads"
      [ -e "$dir/tree.$ext" ] && fail ".$ext on $threads threads: a mesh was written"
    done
  done
done
end_checks
