#!/usr/bin/env bash
# make studio and make wind serve their sites with one server, which names
# each site as its page names itself: the wind page is no Studio.
#   bash serve_site_test.sh PATH-TO-SYLVAXIS
set -u
exe=$1
top=$(realpath "$(dirname "$0")/../..")
command -v node >/dev/null || { echo "skipped: node is needed (scripts/install-deps.sh test)"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# shellcheck source-path=SCRIPTDIR source=../support/script_support.sh
source "$(dirname "$0")/../support/script_support.sh"

for site in "examples/wind:Sylvaxis: a tree in the wind" "studio:Sylvaxis Studio"; do
  folder=${site%%:*}
  case=$folder
  node "$top/scripts/serve-studio.mjs" "$top/$folder" 0 2>"$scratch/console.txt" &
  server=$!
  wait_until "the server's first line" grep -q . "$scratch/console.txt"
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  line=$(head -n 1 "$scratch/console.txt")
  [[ $line =~ ^"serve-studio: ${site#*:} at http://127.0.0.1:"[0-9]+"/ (Ctrl-C stops it)"$ ]] ||
    fail "the server says: $line"
done

end_checks
