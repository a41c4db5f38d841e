#!/usr/bin/env bash
# sylvaxis-mesh as a command: the same scene gives the same bytes in every
# format, and the same model as .gltf and as .glb; a scene it cannot read gives one line "sylvaxis-mesh: FILE:LINE:
# ..." and exit code 1 and leaves nothing under the asked name, not even a
# temporary file, and an older file of that name untouched; --help and bad
# options.
#   mesh_command_test.sh SYLVAXIS SYLVAXIS_MESH BUILD_FOLDER
set -uo pipefail
exe=$(realpath "$1")
mesh=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/mesh_support.sh"

trees=(default broadleaf)
grow_trees
scene=$work/default/treedefl.inc

for tree in default broadleaf; do
  for ext in glb gltf obj inc; do
    case="$tree same bytes .$ext"
    convert "$tree" "$ext" || continue
    cp "$work/$tree/tree.$ext" "$work/$tree/first.$ext"
    [ "$ext" = obj ] && cp "$work/$tree/tree.mtl" "$work/$tree/first.mtl"
    convert "$tree" "$ext" || continue
    cmp -s "$work/$tree/tree.$ext" "$work/$tree/first.$ext" || fail "a second run wrote other bytes"
    [ "$ext" = obj ] && { cmp -s "$work/$tree/tree.mtl" "$work/$tree/first.mtl" || fail "other .mtl bytes"; }
    [ -s "$work/$tree/mesh-$ext.txt" ] && fail "it said: $(cat "$work/$tree/mesh-$ext.txt")"
  done
done

# The .gltf holds the .glb's model, its buffer as the data URI's text, which
# is written in pieces: on trees whose buffers end at other points of a
# piece, and with no buffer at all.
for tree in default broadleaf nobranches bare; do
  case="$tree .gltf and .glb"
  [ -e "$work/$tree/tree.gltf" ] || convert "$tree" gltf || continue
  [ -e "$work/$tree/tree.glb" ] || convert "$tree" glb || continue
  python3 "$here/measures/same_model.py" "$work/$tree/tree.gltf" "$work/$tree/tree.glb" || fail "another model"
done

# Bad scenes: each a change to the default scene, the line of the message
# and a word of it. sed expressions act on the CR LF lines.
bad=(
  "not a scene|1s/.*/hello/|1|not a Sylvaxis scene"
  "truncated|\$d|561|the scene ends early"
  "no tail|/^#declare Tree1= /,\$d|556|the scene ends early"
  "malformed cone|4s/ >,/ >/|4|malformed branch record: expected \",\""
  "number out of range|4s/4.99999999999870E-0002/4.9E+0039/|4|number out of range"
  "not a number|5s/3.32499999999982E-0001/nan/|5|expected a number"
  "malformed leaf|280s/translate/move/|280|malformed leaf record: expected \"translate\""
  "another leaf object|281s/^sphere { < 0, 1, 0 >, 1 scale < 1, 2, 0.5 > /object{Other/|281|the first leaf was the built-in leaf"
  "leaves of another tree|277s/Tree1/Tree2/|277|declared under another name"
  "text after the end|\$a\\\\junk|563|text after the end"
)
for entry in "${bad[@]}"; do
  IFS='|' read -r name expression line words <<<"$entry"
  case=$name
  dir=$work/bad/${name// /_}
  mkdir -p "$dir"
  sed -e "$expression" "$scene" >"$dir/scene.inc"
  for ext in glb obj inc; do
    echo old >"$dir/tree.$ext"
    "$mesh" "$dir/scene.inc" "$dir/tree.$ext" >"$dir/out.txt" 2>"$dir/err.txt"
    code=$?
    [ "$code" = 1 ] || fail ".$ext: exit code $code, expected 1"
    message=$(cat "$dir/err.txt")
    [ "$(wc -l <"$dir/err.txt")" = 1 ] || fail ".$ext: not one line: $message"
    case "$message" in
      "sylvaxis-mesh: $dir/scene.inc:$line: "*"$words"*) ;;
      *) fail ".$ext: message \"$message\", expected line $line and \"$words\"" ;;
    esac
    [ -s "$dir/out.txt" ] && fail ".$ext: wrote to the standard output"
    [ "$(head -c 3 "$dir/tree.$ext")" = old ] || fail ".$ext: the older file was changed"
  done
  leftovers=$(find "$dir" -name '.tree.*')
  [ -z "$leftovers" ] || fail "temporary files left: $leftovers"
done
echo "${#bad[@]} bad scenes refused"

case="missing scene"
"$mesh" "$work/none.inc" "$work/none.glb" 2>"$work/err.txt"
[ $? = 1 ] && grep -q "^sylvaxis-mesh: $work/none.inc: No such file or directory$" "$work/err.txt" ||
  fail "$(cat "$work/err.txt")"
[ -e "$work/none.glb" ] && fail "a mesh was written"

case="unwritable folder"
"$mesh" "$scene" "$work/no/folder/tree.glb" 2>"$work/err.txt"
[ $? = 1 ] && grep -q "^sylvaxis-mesh: $work/no/folder/tree.glb: No such file or directory$" "$work/err.txt" ||
  fail "$(cat "$work/err.txt")"

case="a colour it cannot name"
sed -e 's/^pigment { color Brown }/texture { Bark }/' "$scene" >"$work/bark.inc"
"$mesh" "$work/bark.inc" "$work/bark.glb" 2>"$work/err.txt" || fail "exit code $?"
grep -q '^sylvaxis-mesh: .*bark.inc:275: the bark texture "texture { Bark }" gives no colour; .*bark-brown$' \
  "$work/err.txt" || fail "no warning: $(cat "$work/err.txt")"

case="usage"
"$mesh" --help >"$work/help.txt" 2>"$work/err.txt" || fail "--help: exit code $?"
grep -q '^Usage: sylvaxis-mesh \[OPTION\]... SCENE OUT$' "$work/help.txt" || fail "no usage line"
[ -s "$work/err.txt" ] && fail "--help wrote to the standard error"
"$mesh" -h | cmp -s - "$work/help.txt" || fail "-h is not --help"
for args in "--sides=2 $scene $work/x.glb" "--leaf=round $scene $work/x.glb" "$scene $work/x.stl" \
            "--up=z $scene $work/x.glb" "$scene" "--scale=0 $scene $work/x.glb" "--what $scene $work/x.glb" \
            "--lod --compress $scene $work/x.glb" "--wind $scene $work/x.obj" \
            "--wind $scene $work/x.inc" "--wind-attribute=COLOR_1 $scene $work/x.glb" "$scene $scene"; do
  # shellcheck disable=SC2086
  "$mesh" $args >"$work/out.txt" 2>"$work/err.txt"
  code=$?
  [ "$code" = 1 ] || fail "$args: exit code $code"
  # A refusal is one line, ending in the hint every tool gives.
  [ "$(wc -l <"$work/err.txt")" = 1 ] && grep -q ' (sylvaxis-mesh --help tells more)$' "$work/err.txt" ||
    fail "$args: $(cat "$work/err.txt")"
  head -n 1 "$work/err.txt" | grep -q '^sylvaxis-mesh: ' || fail "$args: $(cat "$work/err.txt")"
  for x in "$work"/x.*; do [ -e "$x" ] && fail "$args: wrote $x"; done
done
# An option without its value says so, not that the option is unknown.
for option in --sides --leaf --colors; do
  "$mesh" "$scene" "$work/x.glb" "$option" >/dev/null 2>"$work/err.txt"
  grep -qxF "sylvaxis-mesh: \"$option\" needs a value (sylvaxis-mesh --help tells more)" "$work/err.txt" ||
    fail "$option: $(cat "$work/err.txt")"
done
cmp -s "$scene" "$work/default/treedefl.inc" || fail "the scene changed"
end_checks
