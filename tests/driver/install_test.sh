#!/usr/bin/env bash
# make install's part: the build's install rules put the three programs, a
# manual page for each and the presets under a temporary DESTDIR, and the
# installed programs work from there: the default tree equals the golden
# files, the forest finds the sylvaxis beside it, the mesh tool converts,
# and man reads every page.
#   bash install_test.sh PATH-TO-SYLVAXIS
set -u
exe=$(realpath "$1")
build=$(dirname "$exe")
golden=$(realpath "$(dirname "$0")/../golden/default")
[ -d "$build/man" ] || { echo "skipped: no manual pages were made (help2man: scripts/install-deps.sh test)"; exit 77; }
command -v man >/dev/null || { echo "skipped: man is needed (man-db: scripts/install-deps.sh test)"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# shellcheck source-path=SCRIPTDIR source=../support/script_support.sh
source "$(dirname "$0")/../support/script_support.sh"

case=install
DESTDIR="$scratch/root" timeout 20 cmake --install "$build" --prefix /opt/sylvaxis >"$scratch/install.txt" 2>&1 ||
  fail "cmake --install failed: $(cat "$scratch/install.txt")"
prefix=$scratch/root/opt/sylvaxis
for program in sylvaxis sylvaxis-forest sylvaxis-mesh; do
  [ -x "$prefix/bin/$program" ] || fail "$program is not installed"
  case=man-$program
  page=$prefix/share/man/man1/$program.1
  [ -f "$page" ] || { fail "no manual page"; continue; }
  MANWIDTH=80 timeout 20 man -l "$page" >"$scratch/page.txt" 2>"$scratch/man.txt" || fail "man cannot read it: $(cat "$scratch/man.txt")"
  grep -q "^NAME" "$scratch/page.txt" || fail "the page has no NAME section"
  grep -q "$program - " "$scratch/page.txt" || fail "the page does not name $program"
  grep -q -- "--help" "$scratch/page.txt" || fail "the page lacks the program's options"
  case=version-$program
  timeout 20 "$prefix/bin/$program" --version >"$scratch/version.txt" 2>&1 || fail "--version failed"
  grep -qx "$program 1.0.*" "$scratch/version.txt" || fail "--version says: $(cat "$scratch/version.txt")"
done
case=presets
for preset in "$(dirname "$0")"/../../examples/*.ini "$(dirname "$0")"/../../examples/scene.pov; do
  cmp -s "$preset" "$prefix/share/sylvaxis/$(basename "$preset")" || fail "$(basename "$preset") is not installed as it stands"
done

case=default-tree
mkdir "$scratch/tree"
(cd "$scratch/tree" && SYLVAXIS_PREVIEW=none timeout 20 "$prefix/bin/sylvaxis" </dev/null >/dev/null 2>console.txt) ||
  fail "the installed sylvaxis failed: $(cat "$scratch/tree/console.txt")"
for name in 'temp1.$$$' 'temp2.$$$'; do
  cmp -s "$scratch/tree/$name" "$golden/$name" || fail "$name differs from the golden file"
done
cmp -s <(tail -n +2 "$scratch/tree/treedefl.inc") <(tail -n +2 "$golden/treedefl.inc") || fail "treedefl.inc differs from the golden file"

case=mesh
timeout 20 "$prefix/bin/sylvaxis-mesh" "$scratch/tree/treedefl.inc" "$scratch/tree/tree.obj" 2>"$scratch/mesh.txt" ||
  fail "the installed sylvaxis-mesh failed: $(cat "$scratch/mesh.txt")"

case=forest
(cd "$scratch" && timeout 20 "$prefix/bin/sylvaxis-forest" "$prefix/share/sylvaxis/sparse.ini" 2 --out woods \
  </dev/null >/dev/null 2>forest.txt) || fail "the installed sylvaxis-forest failed: $(cat "$scratch/forest.txt")"
[ -f "$scratch/woods/forest.pov" ] || fail "the forest wrote no forest.pov"

end_checks
