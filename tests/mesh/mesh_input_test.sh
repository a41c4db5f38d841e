#!/usr/bin/env bash
# sylvaxis-mesh on input a careful user or an attacker might give it: a scene
# through a pipe or a FIFO gives the same bytes as the file; a device is
# refused at once; colours that are not finite are refused at their line and
# those outside 0..1 clamped with a warning; a colours file that cannot be
# read is named and refused, a FIFO or /dev/zero at once; the leftovers of a
# killed run are removed by the next, and nothing else is; a link at the
# output's name stays, and what it points at takes the mesh; control bytes in
# names and lines reach the console escaped. Every run is bounded by a
# timeout, so a hang fails within 20 s.
#   mesh_input_test.sh SYLVAXIS SYLVAXIS_MESH BUILD_FOLDER
set -uo pipefail
exe=$(realpath "$1")
mesh=$(realpath "$2")
work=$(mktemp -d)
# The processes that feed FIFOs or hold locks, stopped at the end whatever
# happened.
writers=()
stop_writers() {
  local writer
  for writer in "${writers[@]}"; do kill "$writer" 2>/dev/null; done
}
trap 'stop_writers; rm -rf "$work"' EXIT
source "$(dirname "$0")/mesh_support.sh"

trees=(default)
grow_trees
scene=$work/default/treedefl.inc
limit=20

# run ARGS...: sylvaxis-mesh with its console in $work/err.txt and its code in
# $code; a run that outlives the limit is a hang.
run() {
  timeout "$limit" "$mesh" "$@" >"$work/out.txt" 2>"$work/err.txt"
  code=$?
  [ "$code" = 124 ] && fail "hung for $limit s: $*"
  return "$code"
}
one_line() {
  [ "$(wc -l <"$work/err.txt")" = 1 ] || fail "not one line: $(cat "$work/err.txt")"
  grep -q "$1" "$work/err.txt" || fail "expected \"$1\": $(cat "$work/err.txt")"
}
no_temporaries() {
  local left
  left=$(find "$1" -name '.*.sylvaxis-mesh.*')
  [ -z "$left" ] || fail "temporary files left: $left"
}

# The scene read once only: from a FIFO of the scene's own name (the name is
# part of the files) and from a pipe, every format gives the file's bytes.
mkdir -p "$work/ref" "$work/fifo" "$work/pipe"
cp "$scene" "$work/ref/stdin"
mkfifo "$work/fifo/treedefl.inc"
for ext in glb gltf obj inc; do
  case="FIFO .$ext"
  run "$scene" "$work/ref/tree.$ext" || fail "the file: $(cat "$work/err.txt")"
  run "$work/ref/stdin" "$work/ref/stdin.$ext"
  cat "$scene" >"$work/fifo/treedefl.inc" &
  writers+=($!)
  run "$work/fifo/treedefl.inc" "$work/fifo/tree.$ext"
  [ "$code" = 0 ] || fail "exit code $code: $(cat "$work/err.txt")"
  cmp -s "$work/fifo/tree.$ext" "$work/ref/tree.$ext" || fail "other bytes than from the file"
  case="pipe .$ext"
  run /dev/stdin "$work/pipe/stdin.$ext" < <(cat "$scene")
  [ "$code" = 0 ] || fail "exit code $code: $(cat "$work/err.txt")"
  cmp -s "$work/pipe/stdin.$ext" "$work/ref/stdin.$ext" || fail "other bytes than from the file"
  [ -s "$work/err.txt" ] && fail "it said: $(cat "$work/err.txt")"
done
case="pipe .mtl"
cmp -s "$work/pipe/stdin.mtl" "$work/ref/stdin.mtl" || fail "other .mtl bytes than from the file"
case="a bad scene through a pipe"
run /dev/stdin "$work/pipe/bad.glb" < <(sed -e '4s/ >,/ >/' "$scene")
[ "$code" = 1 ] || fail "exit code $code"
one_line "^sylvaxis-mesh: /dev/stdin:4: malformed branch record"
[ -e "$work/pipe/bad.glb" ] && fail "a mesh was written"
no_temporaries "$work/fifo"
no_temporaries "$work/pipe"

# Devices are read neither as files nor as pipes.
for device in /dev/zero /dev/null; do
  case="scene $device"
  run "$device" "$work/device.glb"
  [ "$code" = 1 ] || fail "exit code $code"
  one_line "^sylvaxis-mesh: $device: not a regular file or a pipe$"
done
no_temporaries "$work"

# Colours: a texture line's colour that is not finite is refused at its line;
# one outside 0..1 is clamped, in the glTF and the .mtl alike, and said so.
mkdir -p "$work/colour"
sed -e 's/^pigment { color Brown }/color rgb <nan, inf, 0>/' "$scene" >"$work/colour/nan.inc"
for ext in glb obj; do
  case="a colour not finite .$ext"
  run "$work/colour/nan.inc" "$work/colour/nan.$ext"
  [ "$code" = 1 ] || fail "exit code $code"
  one_line '^sylvaxis-mesh: .*/nan.inc:275: the bark texture "color rgb <nan, inf, 0>" gives the colour <nan, inf, 0>, which is not finite$'
  [ -e "$work/colour/nan.$ext" ] && fail "a mesh was written"
done
sed -e 's/^pigment { color Green }/color rgb <5, -1, 1e300>/' "$scene" >"$work/colour/wide.inc"
for ext in glb obj; do
  case="a colour beyond 0..1 .$ext"
  run "$work/colour/wide.inc" "$work/colour/wide.$ext"
  [ "$code" = 0 ] || fail "exit code $code: $(cat "$work/err.txt")"
  one_line '^sylvaxis-mesh: .*/wide.inc:555: the leaf texture "color rgb <5, -1, 1e300>" gives the colour <5, -1, 1e+300>, outside 0 to 1; the mesh.s leaf material is <1, 0, 1>$'
done
case="a colour beyond 0..1, as written"
python3 - "$work/colour/wide.glb" <<'PY' || fail "the glTF's leaf colour"
import json, struct, sys
data = open(sys.argv[1], "rb").read()
length = struct.unpack_from("<I", data, 12)[0]
model = json.loads(data[20:20 + length])
assert model["materials"][1]["pbrMetallicRoughness"]["baseColorFactor"] == [1, 0, 1, 1], model["materials"]
PY
grep -qx 'Kd 1 0 1' "$work/colour/wide.mtl" || fail "the .mtl's leaf colour: $(grep Kd "$work/colour/wide.mtl")"
case="the POV-Ray include keeps the texture line"
run "$work/colour/wide.inc" "$work/colour/wide-mesh2.inc"
[ "$code" = 0 ] && [ ! -s "$work/err.txt" ] || fail "exit code $code: $(cat "$work/err.txt")"
grep -q '^color rgb <5, -1, 1e300>' "$work/colour/wide-mesh2.inc" || fail "the texture line changed"

# A colours file is named in its own message, and one that is not a regular
# file is refused before it is read: a folder, a FIFO without a writer,
# /dev/zero. One that declares a colour that is not finite is refused at
# that line.
mkfifo "$work/colour/fifo"
printf '#declare Brown = rgb <0.6, 0.2, 0.2>;\n#declare Bad = rgb <nan, 0, 0>;\n' >"$work/colour/bad.inc"
colour_cases=(
  ".|^sylvaxis-mesh: \\.: cannot read the colours: Is a directory$"
  "$work/colour/fifo|^sylvaxis-mesh: $work/colour/fifo: cannot read the colours: not a regular file$"
  "/dev/zero|^sylvaxis-mesh: /dev/zero: cannot read the colours: not a regular file$"
  "$work/colour/none|^sylvaxis-mesh: $work/colour/none: cannot read the colours: No such file or directory$"
  "$work/colour/bad.inc|^sylvaxis-mesh: $work/colour/bad.inc:2: the colour Bad is not finite$"
)
for entry in "${colour_cases[@]}"; do
  IFS='|' read -r colours message <<<"$entry"
  case="--colors=$colours"
  run --colors="$colours" "$scene" "$work/colour/tree.glb"
  [ "$code" = 1 ] || fail "exit code $code"
  one_line "$message"
  [ -e "$work/colour/tree.glb" ] && fail "a mesh was written"
done
no_temporaries "$work/colour"

# Leftovers: a run killed outright leaves its temporary file, which the next
# run writing that name removes. The scene comes from a FIFO whose writer
# stops half way, so the killed run is surely inside its reading.
mkdir -p "$work/killed"
mkfifo "$work/killed/scene.inc"
case="a killed run's leftover"
(head -c 100000 "$scene"; exec sleep 60) >"$work/killed/scene.inc" 2>/dev/null &
writers+=($!)
"$mesh" "$work/killed/scene.inc" "$work/killed/tree.glb" 2>/dev/null &
killed=$!
wait_until "the killed run's temporary file" \
  sh -c '[ "$(find "$1" -name ".tree.glb.sylvaxis-mesh.*" -size +0 | wc -l)" = 1 ]' - "$work/killed"
kill -9 "$killed"
wait "$killed" 2>/dev/null
kill "${writers[-1]}" 2>/dev/null
leftover=$(find "$work/killed" -name ".tree.glb.sylvaxis-mesh.$killed.*")
[ -n "$leftover" ] || fail "no leftover named after the killed run's process $killed"
# Beside it, names a later run must keep: one of a process that lives (this
# shell), one locked by a live process, one of a dead process that is a link
# (to a file that must survive), one of another output, near misses, and
# the pattern of other tools.
dead=$(sh -c 'echo $$')
echo victim >"$work/killed/victim"
keep=(".tree.glb.sylvaxis-mesh.$$.AbC123" ".tree.glb.sylvaxis-mesh.$dead.Locked"
      ".tree.glb.sylvaxis-mesh.$dead.Linked" ".other.glb.sylvaxis-mesh.$dead.AbC123"
      ".tree.glb.sylvaxis-mesh.$dead.AbC12" ".tree.glb.sylvaxis-mesh.0$dead.AbC123"
      ".tree.glb.sylvaxis-mesh.$dead.AbC-23" ".tree.glb.AbC123" "tree.glb.sylvaxis-mesh.$dead.AbC123")
for name in "${keep[@]}"; do echo keep >"$work/killed/$name"; done
rm "$work/killed/.tree.glb.sylvaxis-mesh.$dead.Linked"
ln -s "$work/killed/victim" "$work/killed/.tree.glb.sylvaxis-mesh.$dead.Linked"
echo gone >"$work/killed/.tree.glb.sylvaxis-mesh.$dead.Gone00"
(exec 9<"$work/killed/.tree.glb.sylvaxis-mesh.$dead.Locked" && flock 9 && exec sleep 60) \
  >/dev/null 2>&1 &
locker=$!
writers+=("$locker")
sleep 0.2
case="the next run"
run "$scene" "$work/killed/tree.glb"
[ "$code" = 0 ] || fail "exit code $code: $(cat "$work/err.txt")"
[ -e "$leftover" ] && fail "the killed run's leftover is still there"
[ -e "$work/killed/.tree.glb.sylvaxis-mesh.$dead.Gone00" ] && fail "a dead process's leftover is still there"
for name in "${keep[@]}"; do
  [ -e "$work/killed/$name" ] || [ -L "$work/killed/$name" ] || fail "removed $name"
done
[ "$(cat "$work/killed/victim")" = victim ] || fail "the link's file changed"
kill "$locker" 2>/dev/null

# A link at OUT stays, and the output goes to what it points at: a file there
# (or a dangling link's end) is replaced beside itself, so another name of
# the old file keeps its bytes, and a killed run's leftover beside it is
# removed; the .obj's companions are named after OUT, beside it. A pipe, a
# FIFO or a device behind the link is written in place.
mkdir -p "$work/links/real"
for ext in glb obj; do
  case="OUT a link to a file, .$ext"
  echo old >"$work/links/real/mesh.$ext"
  ln "$work/links/real/mesh.$ext" "$work/links/real/other-name"
  echo gone >"$work/links/real/.mesh.$ext.sylvaxis-mesh.$dead.AbC123"
  ln -s real/mesh.$ext "$work/links/tree.$ext"
  run "$scene" "$work/links/tree.$ext"
  [ "$code" = 0 ] || fail "exit code $code: $(cat "$work/err.txt")"
  [ "$(readlink "$work/links/tree.$ext")" = "real/mesh.$ext" ] || fail "the link was replaced"
  cmp -s "$work/links/real/mesh.$ext" "$work/ref/tree.$ext" || fail "the file it points at is not the mesh"
  [ "$(cat "$work/links/real/other-name")" = old ] || fail "the old file was written through"
  [ -e "$work/links/real/.mesh.$ext.sylvaxis-mesh.$dead.AbC123" ] && fail "the leftover beside the file stays"
  rm -f "$work/links/real/other-name"
done
[ -f "$work/links/tree.mtl" ] && [ ! -L "$work/links/tree.mtl" ] || fail "no .mtl beside the .obj's link"
case="OUT a dangling link"
ln -s real/new.glb "$work/links/new.glb"
run "$scene" "$work/links/new.glb"
[ "$code" = 0 ] || fail "exit code $code: $(cat "$work/err.txt")"
[ -L "$work/links/new.glb" ] && cmp -s "$work/links/real/new.glb" "$work/ref/tree.glb" ||
  fail "the link's end was not made"
no_temporaries "$work/links"
mkfifo "$work/links/fifo"
stream_cases=(
  "a pipe through /dev/stdout|/dev/stdout|pipe"
  "a file the shell opened, through /dev/stdout|/dev/stdout|file"
  "a FIFO|$work/links/fifo|fifo"
  "a device|/dev/null|file"
)
for entry in "${stream_cases[@]}"; do
  IFS='|' read -r what target how <<<"$entry"
  case="OUT a link to $what"
  rm -f "$work/links/stream.glb" "$work/links/captured"
  ln -s "$target" "$work/links/stream.glb"
  case "$how" in
    pipe) timeout "$limit" "$mesh" "$scene" "$work/links/stream.glb" 2>"$work/err.txt" |
            cat >"$work/links/captured"
          code=${PIPESTATUS[0]} ;;
    fifo) timeout "$limit" cat "$work/links/fifo" >"$work/links/captured" &
          writers+=($!)
          run "$scene" "$work/links/stream.glb"
          wait "${writers[-1]}" ;;
    *) timeout "$limit" "$mesh" "$scene" "$work/links/stream.glb" >"$work/links/captured" 2>"$work/err.txt"
       code=$? ;;
  esac
  [ "$code" = 0 ] || fail "exit code $code: $(cat "$work/err.txt")"
  [ "$(readlink "$work/links/stream.glb")" = "$target" ] || fail "the link was replaced"
  if [ "$target" = /dev/null ]; then
    [ -c /dev/null ] && [ ! -s "$work/links/captured" ] || fail "not written to the device"
  else
    cmp -s "$work/links/captured" "$work/ref/tree.glb" || fail "the mesh did not reach it"
  fi
done
no_temporaries "$work/links"

# Runs at once to one OUT never take each other's temporary files for
# leftovers: each keeps its scene's copy beside OUT for a second while the
# others start, and every one writes the whole mesh.
mkdir -p "$work/together"
case="four runs at once"
runs=()
for i in 1 2 3 4; do
  timeout "$limit" "$mesh" /dev/stdin "$work/together/stdin.glb" < <(cat "$scene"; sleep 1) \
    2>"$work/together/err$i.txt" &
  runs+=($!)
done
for i in 1 2 3 4; do
  wait "${runs[$((i - 1))]}" || fail "run $i: exit code $?: $(cat "$work/together/err$i.txt")"
done
cmp -s "$work/together/stdin.glb" "$work/ref/stdin.glb" || fail "other bytes than from the file"
no_temporaries "$work/together"

# Control bytes in names and lines reach the console escaped, bytes of no
# UTF-8 character too, and long quotes cut.
mkdir -p "$work/control"
named=$work/control/$'bad\033]0;PWNED\007.inc'
LC_ALL=C sed -e $'4s/^cone/cone\033[2J\x9b/' "$scene" >"$named"
case="control bytes in a scene's name and line"
run "$named" "$work/control/tree.glb"
[ "$code" = 1 ] || fail "exit code $code"
one_line '^sylvaxis-mesh: .*/bad\\x1b]0;PWNED\\x07\.inc:4: malformed branch record: expected "{" at column 5, found "\\x1b\[2J\\x9b { < .*\.\.\."$'
case="control bytes in a texture line"
sed -e $'s/^pigment { color Brown }/texture { \033]0;PWNED\007 }/' "$scene" >"$work/control/texture.inc"
run "$work/control/texture.inc" "$work/control/tree.glb"
[ "$code" = 0 ] || fail "exit code $code"
one_line '^sylvaxis-mesh: .*/texture.inc:275: the bark texture "texture { \\x1b]0;PWNED\\x07 }" gives no colour'
case="control bytes in an option"
run --leaf=$'\033]0;PWNED\007' "$scene" "$work/control/tree.glb"
[ "$code" = 1 ] || fail "exit code $code"
grep -qxF 'sylvaxis-mesh: --leaf is ellipsoid, card or cross, not "\x1b]0;PWNED\x07" (sylvaxis-mesh --help tells more)' "$work/err.txt" ||
  fail "$(cat "$work/err.txt")"
if grep -q $'\033' "$work"/err.txt; then fail "an escape byte reached the console"; fi
end_checks
