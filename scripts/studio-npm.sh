#!/usr/bin/env bash
# Installs the Studio's npm packages (three and the browser tests' driver) as
# studio/package-lock.json pins them, into NPM_DIR/node_modules, again only
# when the lock file changed. Shared by the pages built from them.
#   scripts/studio-npm.sh TOOL NPM_DIR     (TOOL names the caller in messages)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:?usage: studio-npm.sh TOOL NPM_DIR}
npm_dir=${2:?usage: studio-npm.sh TOOL NPM_DIR}
if ! cmp -s "$top/studio/package-lock.json" "$npm_dir/package-lock.json" ||
   [ ! -d "$npm_dir/node_modules/three" ]; then
  mkdir -p "$npm_dir"
  cp "$top/studio/package.json" "$top/studio/package-lock.json" "$npm_dir/"
  if ! (cd "$npm_dir" && npm ci --no-audit --no-fund >npm.txt 2>&1); then
    cat "$npm_dir/npm.txt" >&2
    rm -f "$npm_dir/package-lock.json"
    echo "$tool: npm ci failed in $npm_dir" >&2
    exit 1
  fi
fi
