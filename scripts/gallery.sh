#!/usr/bin/env bash
# Grows the default tree and every preset under examples/, and writes for each
# its POV-Ray render and its preview snapshot into docs/gallery/:
#   scripts/gallery.sh SYLVAXIS        (make gallery)
set -euo pipefail
exe=$1
top=$(cd "$(dirname "$0")/.." && pwd)
out=$top/docs/gallery
mkdir -p "$out"
SNAPSHOT=$out/default-preview.png "$top/scripts/render.sh" "$exe" "" "$out/default.png" 640 480
for params in "$top"/examples/*.ini; do
  name=$(basename "$params" .ini)
  SNAPSHOT=$out/$name-preview.png "$top/scripts/render.sh" "$exe" "$params" "$out/$name.png" 640 480
done
