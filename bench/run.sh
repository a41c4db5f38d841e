#!/usr/bin/env bash
# Runs every benchmark against a built tree: make bench.
set -euo pipefail
build=${1:-build}
for b in "$build"/bench/*_bench; do [ -x "$b" ] && "$b"; done
python3 "$(dirname "$0")/tree_bench.py" "$build"
