#!/usr/bin/env bash
# Grows a small forest and renders it with POV-Ray through its forest.pov.
#   scripts/forest.sh SYLVAXIS-FOREST [PARAMETER_FILE] [COUNT] [OUTPUT.png] [WIDTH HEIGHT]
# The trees grow in forest/ (the default tree when no parameter file is
# given; 16 of them); a second run grows only what is missing. The PNG is
# written to OUTPUT (forest.png by default).
set -euo pipefail

forest=$(realpath "$1")
params=${2:-}
count=${3:-16}
output=$(realpath -m "${4:-forest.png}")
width=${5:-800}
height=${6:-450}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "$params" ]; then
  params=$work/default.ini
  printf '# The default tree.\r\n' >"$params"
fi
"$forest" "$params" "$count" --out forest
(cd forest && povray +Iforest.pov +O"$output" +W"$width" +H"$height" +A0.3 -D -V \
  >"$work/povray.txt" 2>&1) || { cat "$work/povray.txt" >&2; exit 1; }
grep -iE 'warning|error' "$work/povray.txt" | grep -v 'Stream to console' >&2 || true
echo "rendered $output"
