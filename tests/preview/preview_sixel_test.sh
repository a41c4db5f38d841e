#!/usr/bin/env bash
# Pixel graphics in the terminal: a pseudo-terminal that says it draws sixels
# gets the whole picture as one, pixel for pixel; one that says it does not,
# or does not answer at all, gets character cells. Keys typed while the
# question is out are kept; an answer that comes too late is no key.
#   bash preview_sixel_test.sh PATH-TO-SYLVAXIS
set -u
exe=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
command -v python3 >/dev/null || { echo "python3 is needed: scripts/install-deps.sh test" >&2; exit 1; }
# shellcheck source-path=SCRIPTDIR source=../support/script_support.sh
source "$(dirname "$0")/../support/script_support.sh"
for mode in sixel cells silent late; do
  python3 "$here/fake_terminal.py" "$exe" "$mode" "$here/../golden/default/preview.png" ||
    failures=$((failures + 1))
done
end_checks "case(s)"
