#!/usr/bin/env bash
# forest.pov is a complete POV-Ray 3.7 scene: a small forest, each tree file
# read once and placed several times, renders with no warning and no error.
#   forest_render_test.sh SYLVAXIS
set -uo pipefail
exe=$(realpath "$1")
forest=$(dirname "$exe")/sylvaxis-forest
if ! command -v povray >/dev/null; then
  echo "SKIP: povray is not installed (scripts/install-deps.sh test installs it)"
  exit 77
fi
source "$(dirname "$0")/../support/script_support.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1

case=default-leaves
printf 'startlength=0.25\r\n#\r\n' >small.ini
"$forest" small.ini 4 --instances 12 2>err.txt || fail "the forest failed: $(cat err.txt)"
(cd forest && povray +Iforest.pov +Oforest.png +W160 +H120 -D -V >povray.txt 2>&1) ||
  fail "POV-Ray failed: $(grep -i error forest/povray.txt | head -n 3)"
# POV-Ray lists its settings, one of them the "Warning Stream".
if grep -i 'warning' forest/povray.txt | grep -v 'Warning Stream' >warnings.txt; then
  fail "POV-Ray warned: $(head -n 5 warnings.txt)"
fi
[ -s forest/forest.png ] || fail "no picture"
# Twelve instances, four tree files parsed.
[ "$(grep -c '^object { Tree1_' forest/forest.pov)" -eq 12 ] || fail "not 12 instances"

end_checks
