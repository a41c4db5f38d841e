#!/usr/bin/env bash
# make install's part: the build's install rules put the three programs, a
# manual page for each, the presets and the library with its header and
# sylvaxis.pc under a temporary DESTDIR, and the installed programs work
# from there: the default tree equals the golden files, the forest finds
# the sylvaxis beside it, the mesh tool converts, man reads every page, and
# the library's example grows the golden files too; make install takes any
# PREFIX and DESTDIR.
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
  # help2man's reading of --help: an entry's text stays with its entry, so
  # no paragraph of an entry's text stands after an empty line on its own.
  awk 'previous == "" && /^              [^ ]/ { print } { previous = $0 }' "$scratch/page.txt" >"$scratch/split.txt"
  [ ! -s "$scratch/split.txt" ] || fail "an option's text is cut from it: $(cat "$scratch/split.txt")"
  case=version-$program
  timeout 20 "$prefix/bin/$program" --version >"$scratch/version.txt" 2>&1 || fail "--version failed"
  grep -qx "$program 1.0.*" "$scratch/version.txt" || fail "--version says: $(cat "$scratch/version.txt")"
done
case=man-synopsis
MANWIDTH=80 man -l "$prefix/share/man/man1/sylvaxis.1" 2>/dev/null | sed -n '/^SYNOPSIS/,/^DESCRIPTION/p' >"$scratch/synopsis.txt"
grep -q "^       sylvaxis --parameters | --help | --version" "$scratch/synopsis.txt" || fail "the second form is not in the synopsis: $(cat "$scratch/synopsis.txt")"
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

# The library: the shared one by its SONAME and the static archive, the
# header and sylvaxis.pc, which pkg-config takes; the header compiles as
# C11 with every warning; the example builds through pkg-config against
# this install, the shared library and the static one alike, and grows the
# default tree's files in an empty folder.
case=library
libdir=$prefix/lib
for name in lib/libsylvaxis.so.1.0.0 lib/libsylvaxis.a include/sylvaxis.h lib/pkgconfig/sylvaxis.pc; do
  [ -f "$prefix/$name" ] || fail "$name is not installed"
done
[ "$(readlink "$libdir/libsylvaxis.so.1")" = libsylvaxis.so.1.0.0 ] || fail "libsylvaxis.so.1 does not lead to libsylvaxis.so.1.0.0"
[ "$(readlink "$libdir/libsylvaxis.so")" = libsylvaxis.so.1 ] || fail "libsylvaxis.so does not lead to libsylvaxis.so.1"
objdump -p "$libdir/libsylvaxis.so.1.0.0" | grep -q 'SONAME  *libsylvaxis[.]so[.]1$' || fail "the library's SONAME is not libsylvaxis.so.1"
others=$(nm -D --defined-only "$libdir/libsylvaxis.so.1.0.0" | awk '$2 != "A" && $3 !~ /^sylvaxis_/')
[ -z "$others" ] || fail "the library exports more than sylvaxis_*: $(echo "$others" | head -n 5)"
export PKG_CONFIG_PATH=$libdir/pkgconfig PKG_CONFIG_SYSROOT_DIR=$scratch/root
pkg-config --validate sylvaxis 2>"$scratch/pc.txt" || fail "sylvaxis.pc is not valid: $(cat "$scratch/pc.txt")"
grep -qx 'prefix=/opt/sylvaxis' "$libdir/pkgconfig/sylvaxis.pc" || fail "sylvaxis.pc names another prefix: $(head -n 1 "$libdir/pkgconfig/sylvaxis.pc")"
cflags=$(pkg-config --cflags sylvaxis)
tests=$(dirname "$0")/..
# A sanitized build's library calls its sanitizers' runtime, which the
# program that links it must bring (the build says which, in this variable).
link_flags=${SYLVAXIS_C_LINK_FLAGS:-}
# shellcheck disable=SC2086 # pkg-config's words
timeout 60 cc -std=c11 -Wall -Wextra -pedantic -Werror $cflags -c "$tests/api/header_test.c" \
  -o "$scratch/header_test.o" 2>"$scratch/cc.txt" || fail "the header does not compile as C11: $(cat "$scratch/cc.txt")"
# shellcheck disable=SC2086
timeout 60 cc "$scratch/header_test.o" -o "$scratch/header_test" $(pkg-config --libs sylvaxis) $link_flags 2>"$scratch/cc.txt" ||
  fail "a C program does not link the library: $(cat "$scratch/cc.txt")"
LD_LIBRARY_PATH=$libdir timeout 20 "$scratch/header_test" || fail "the header's calls answer otherwise"
example=$tests/../examples/library/grow.c
# shellcheck disable=SC2086
timeout 60 cc -std=c11 -Wall -Wextra -pedantic -Werror "$example" -o "$scratch/grow" $cflags $(pkg-config --libs sylvaxis) $link_flags \
  2>"$scratch/cc.txt" || fail "examples/library/grow.c does not build: $(cat "$scratch/cc.txt")"
# Statically: the archive and what Libs.private names.
# shellcheck disable=SC2046,SC2086
timeout 120 cc "$example" -o "$scratch/grow-static" $cflags "$libdir/libsylvaxis.a" \
  $(pkg-config --static --libs-only-l sylvaxis | sed 's/-lsylvaxis //') $link_flags 2>"$scratch/cc.txt" ||
  fail "examples/library/grow.c does not link libsylvaxis.a with Libs.private: $(cat "$scratch/cc.txt")"
unset PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR
for grow in grow grow-static; do
  case=example-$grow
  rm -rf "$scratch/example" && mkdir "$scratch/example"
  (cd "$scratch/example" && LD_LIBRARY_PATH=$libdir timeout 20 "$scratch/$grow" </dev/null >/dev/null 2>console.txt) ||
    fail "the example failed: $(cat "$scratch/example/console.txt")"
  rm -f "$scratch/example/console.txt"
  for name in 'temp1.$$$' 'temp2.$$$'; do
    cmp -s "$scratch/example/$name" "$golden/$name" || fail "$name differs from the golden file"
  done
  cmp -s <(tail -n +2 "$scratch/example/treedefl.inc") <(tail -n +2 "$golden/treedefl.inc") ||
    fail "treedefl.inc differs from the golden file"
  [ "$(ls -A "$scratch/example" | wc -l)" = 3 ] || fail "the example left other files: $(ls -A "$scratch/example")"
done

case=forest
(cd "$scratch" && timeout 20 "$prefix/bin/sylvaxis-forest" "$prefix/share/sylvaxis/sparse.ini" 2 --out woods \
  </dev/null >/dev/null 2>forest.txt) || fail "the installed sylvaxis-forest failed: $(cat "$scratch/forest.txt")"
[ -f "$scratch/woods/forest.pov" ] || fail "the forest wrote no forest.pov"

# make install takes PREFIX and DESTDIR byte for byte: run by the real
# Makefile in a folder whose install-deps.sh and cmake do nothing but the
# install itself, from this build.
top=$(realpath "$(dirname "$0")/../..")
stage=$scratch/make
mkdir -p "$stage/scripts" "$stage/tools" "$stage/cwd"
printf '#!/bin/sh\nexit 0\n' >"$stage/scripts/install-deps.sh"
real_cmake=$(command -v cmake)
printf '#!/bin/sh\n[ "$1" = --install ] || exit 0\nexec %s "$@"\n' "$real_cmake" >"$stage/tools/cmake"
chmod +x "$stage/scripts/install-deps.sh" "$stage/tools/cmake"
run_make() {
  (cd "$stage" && PATH=$stage/tools:$PATH timeout 60 make -s -f "$top/Makefile" install BUILD="$build" "$@" \
    </dev/null >"$scratch/make.txt" 2>&1)
}
for prefix in '/opt/a$b' '/opt/$(HOME)' '/opt/a`touch ran`' "/opt/it's" '/opt/two  blanks' $'/opt/new\nline' '/opt/a;b"c'; do
  case="make-install-prefix $prefix"
  root=$scratch/made
  rm -rf "$root" "$stage/ran"
  run_make "PREFIX=$prefix" "DESTDIR=$root" || fail "make install failed: $(cat "$scratch/make.txt")"
  [ -x "$root$prefix/bin/sylvaxis" ] || fail "sylvaxis is not in DESTDIR/PREFIX/bin: $(cd "$root" && find . -name sylvaxis)"
  [ ! -e "$stage/ran" ] || fail "a backtick in PREFIX ran a command"
done
case=make-install-destdir
root=$scratch/'made $USER `touch ran`'
run_make PREFIX=/opt/s "DESTDIR=$root" || fail "make install failed: $(cat "$scratch/make.txt")"
[ -x "$root/opt/s/bin/sylvaxis" ] || fail "sylvaxis is not in DESTDIR/PREFIX/bin"
[ ! -e "$stage/ran" ] || fail "a backtick in DESTDIR ran a command"
case=make-install-backslash
root=$scratch/refused
if run_make 'PREFIX=/opt/a\b' "DESTDIR=$root"; then fail "a backslash in PREFIX was taken"; fi
[ "$(head -n 1 "$scratch/make.txt")" = "make install: PREFIX and DESTDIR cannot hold a backslash: cmake --install reads it as a /, so the files would go elsewhere" ] || fail "the refusal says: $(cat "$scratch/make.txt")"
[ ! -e "$root" ] || fail "a refused PREFIX installed something"

end_checks
