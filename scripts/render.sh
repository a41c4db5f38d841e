#!/usr/bin/env bash
# Grows a tree and renders it with POV-Ray through examples/scene.pov.
#   scripts/render.sh SYLVAXIS [PARAMETER_FILE] [OUTPUT.png] [WIDTH HEIGHT]
# The tree is grown in a scratch folder with no preview and no key waits;
# the PNG is written to OUTPUT (tree.png by default). With SNAPSHOT set, the
# preview snapshot of the same run is written there too.
set -euo pipefail

exe=$(realpath "$1")
params=${2:-}
output=$(realpath -m "${3:-tree.png}")
width=${4:-640}
height=${5:-480}
examples=$(realpath "$(dirname "$0")/../examples")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The file is read where it is, so that the warnings name the user's own file.
[ -n "$params" ] && params=$(realpath "$params")

snapshot=()
[ -n "${SNAPSHOT:-}" ] && snapshot=(SYLVAXIS_SNAPSHOT="$(realpath -m "$SNAPSHOT")")
(
  cd "$work"
  env SYLVAXIS_PREVIEW=none "${snapshot[@]}" "$exe" ${params:+"$params"} </dev/null >/dev/null 2>"$work/console.txt"
) || { cat "$work/console.txt" >&2; exit 1; }
# The program's own lines of warning, the dialogue left out; its summary
# names the scene in the scratch folder, which goes when this ends.
grep -a '^sylvaxis: ' "$work/console.txt" | grep -av '^sylvaxis: wrote ' >&2 || true

# The scene file is the newest file the run wrote besides the part files; its
# tail declares the tree as "#declare NAME= ".
scene=$(cd "$work" && ls -t | grep -v -e '^temp[12]\.\$\$\$$' -e '^console\.txt$' | head -n 1)
[ -n "$scene" ] || { echo "render: the run wrote no scene file (an empty file name writes it to the standard output)" >&2; exit 1; }
name=$(tr -d '\r' <"$work/$scene" | grep -E '^#declare .*= $' | tail -n 1 | sed -e 's/^#declare //' -e 's/= $//')

cat >"$work/render.pov" <<POV
#version 3.7;
#declare TreeFile = "$scene";
#macro TreeObject() $name #end
#include "scene.pov"
POV

(cd "$work" && povray +Irender.pov +L"$examples" +O"$output" +W"$width" +H"$height" +A0.3 -D -V \
  >"$work/povray.txt" 2>&1) || { cat "$work/povray.txt" >&2; exit 1; }
grep -iE 'warning|error' "$work/povray.txt" | grep -v 'Stream to console' >&2 || true
echo "rendered $output"
