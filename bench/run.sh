#!/usr/bin/env bash
# Runs every benchmark against a built tree: make bench.
#   bench/run.sh BUILD [SOFTWARE_BUILD [STUDIO_BUILD]]
# With a second build (the extended format in software), its number
# conventions and its tree are measured beside the hardware's. With a
# Studio build (scripts/build-studio.sh), the page is measured in Chromium.
set -euo pipefail
build=${1:-build}
software=${2:-}
studio=${3:-}
for b in "$build"/bench/*_bench; do [ -x "$b" ] && "$b"; done
if [ -n "$software" ] && [ -x "$software/bench/numbers_bench" ]; then
  echo "== the extended format in software"
  "$software/bench/numbers_bench"
fi
python3 "$(dirname "$0")/tree_bench.py" "$build" ${software:+--software "$software"}
python3 "$(dirname "$0")/mesh_bench.py" "$build"
python3 "$(dirname "$0")/forest_bench.py" "$build"
if [ -n "$studio" ]; then
  node "$(dirname "$0")/studio_bench.mjs" --site "$studio/site" --npm "$studio/npm" --sylvaxis "$build/sylvaxis"
fi
