#!/usr/bin/env bash
# Builds the wind page (examples/wind/) with a tree of its own: make wind.
#   scripts/wind-page.sh BUILD [PARAMETER_FILE] OUTDIR
# OUTDIR/npm   three.js as the Studio's package-lock.json pins it
# OUTDIR/site  the page, three.js's files and tree.glb (sylvaxis-mesh --wind);
#              serve it from any static file server
# The site is assembled beside it and put in place by a rename; only a site
# folder this script made (it carries a mark) is ever replaced.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:?usage: wind-page.sh BUILD [PARAMETER_FILE] OUTDIR}")
params=${2:-}
out=${3:?usage: wind-page.sh BUILD [PARAMETER_FILE] OUTDIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)

exec 9>"$out/.wind-page.lock"
if ! flock -n 9; then
  echo "wind-page: another build is using $out; waiting for it to end" >&2
  flock 9
fi

npm_dir=$out/npm
"$top/scripts/studio-npm.sh" wind-page "$npm_dir"

mark=.sylvaxis-wind-site
site=$out/site
if [ -e "$site" ] && { [ -L "$site" ] || [ ! -f "$site/$mark" ]; }; then
  echo "wind-page: $site is not a site this script built; move it away first" >&2
  exit 1
fi
scratch=$(mktemp -d "$out/site.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
"$top/scripts/mesh.sh" "$build" "$params" "$scratch/tree.glb" --wind >/dev/null
node "$top/scripts/wind-page.mjs" "$scratch/site" "$npm_dir" "$scratch/tree.glb"
touch "$scratch/site/$mark"
if [ -e "$site" ]; then
  mv "$site" "$scratch/old"
fi
mv "$scratch/site" "$site"
echo "wind-page: the page is in $site"
