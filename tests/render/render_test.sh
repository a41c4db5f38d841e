#!/usr/bin/env bash
# Proves the scene files render in POV-Ray: the default tree and presets are
# grown, rendered through examples/scene.pov and through a flat scene that
# shows every pigment unshaded, and each image must hold pixels of the tree's
# branch and leaf colours.
#   render_test.sh SYLVAXIS
set -uo pipefail
exe=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
if ! command -v povray >/dev/null; then
  echo "SKIP: povray is not installed (scripts/install-deps.sh test installs it)"
  exit 77
fi
colours=$(find /usr/share -path '*povray*/include/colors.inc' 2>/dev/null | head -n 1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for preset in default broad broadleaf sparse; do
  dir=$work/$preset
  mkdir -p "$dir"
  args=()
  [ "$preset" = default ] || { cp "$top/examples/$preset.ini" "$dir/tree.ini"; args=(tree.ini); }
  (cd "$dir" && SYLVAXIS_PREVIEW=none "$exe" "${args[@]}" </dev/null >/dev/null 2>&1) ||
    { fail "$preset: the run failed"; continue; }

  # The examples scene, as a user renders it.
  params=""
  [ "$preset" = default ] || params=$dir/tree.ini
  if ! out=$("$top/scripts/render.sh" "$exe" "$params" "$dir/scene.png" 96 72 2>&1); then
    fail "$preset: examples/scene.pov did not render: $out"
  elif grep -qi 'error' <<<"$out"; then
    fail "$preset: POV-Ray reported: $out"
  fi

  # The flat scene, to find the pigments.
  scene=$(cd "$dir" && ls -t *.inc | head -n 1)
  name=$(tr -d '\r' <"$dir/$scene" | grep -E '^#declare .*= $' | tail -n 1 | sed -e 's/^#declare //' -e 's/= $//')
  printf '#version 3.7;\n#declare TreeFile = "%s";\n#macro TreeObject() %s #end\n#include "flat.pov"\n' \
    "$scene" "$name" >"$dir/flat-render.pov"
  if ! (cd "$dir" && povray +Iflat-render.pov +L"$here" +Oflat.png +W160 +H120 -D -V >povray.txt 2>&1); then
    fail "$preset: POV-Ray failed on the flat scene: $(grep -i error "$dir/povray.txt" | head -n 3)"
    continue
  fi
  grep -qi 'parse error' "$dir/povray.txt" && fail "$preset: parse error: $(grep -i error "$dir/povray.txt")"
  # The texture lines stand just before each part file's closing brace.
  bark=$(tr -d '\r' <"$dir/temp1.\$\$\$" | tail -n 2 | head -n 1)
  leaf=$(tr -d '\r' <"$dir/temp2.\$\$\$" | tail -n 2 | head -n 1)
  if ! counts=$(python3 "$here/png_colours.py" "$dir/flat.png" "$colours" "$bark" "$leaf"); then
    fail "$preset: cannot count the colours: $counts"
    continue
  fi
  { read -r barkColour barkPixels; read -r leafColour leafPixels; } <<<"$counts"
  echo "$preset: $barkPixels pixels of the bark colour $barkColour, $leafPixels of the leaf colour $leafColour"
  [ "${barkPixels:-0}" -gt 0 ] || fail "$preset: no pixel of the branch colour ($bark)"
  [ "${leafPixels:-0}" -gt 0 ] || fail "$preset: no pixel of the leaf colour ($leaf)"
done

[ "$failures" -eq 0 ] && echo "all renders hold their tree" && exit 0
exit 1
