#!/usr/bin/env bash
# Builds the npm package sylvaxis: the engine (scripts/build-engine.sh) and
# the package's modules of npm/sylvaxis/, packed by npm pack: make npm.
#   scripts/build-npm.sh OUTDIR
# OUTDIR/engine                the WebAssembly engine
# OUTDIR/package               the package's folder as it is packed
# OUTDIR/sylvaxis-VERSION.tgz  the package, for npm install ./sylvaxis-VERSION.tgz
# The package's version is the program's (src/ending/program.h's kVersion,
# "1.0" giving 1.0.0); npm/sylvaxis/package.json must say the same. Two
# builds into one OUTDIR take turns.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: build-npm.sh OUTDIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)

command -v npm >/dev/null || {
  echo "build-npm: npm is missing (scripts/install-deps.sh studio)" >&2
  exit 1
}

exec 8>"$out/.build-npm.lock"
if ! flock -n 8; then
  echo "build-npm: another build is using $out; waiting for it to end" >&2
  flock 8
fi

program=$(sed -n 's/^inline constexpr const char\* kVersion = "\([0-9.]*\)";$/\1/p' "$top/src/ending/program.h")
version=$program
while [ "$(tr -cd . <<<"$version" | wc -c)" -lt 2 ]; do version=$version.0; done
stated=$(node -p "require(process.argv[1]).version" "$top/npm/sylvaxis/package.json")
if [ "$stated" != "$version" ]; then
  echo "build-npm: npm/sylvaxis/package.json says version $stated, the program is $program ($version)" >&2
  exit 1
fi

"$top/scripts/build-engine.sh" "$out/engine"

# The package's folder: only files this script copies, made afresh beside
# the last one and put in its place by a rename.
mark=.sylvaxis-npm-package
package=$out/package
if [ -e "$package" ] && { [ -L "$package" ] || [ ! -f "$package/$mark" ]; }; then
  echo "build-npm: $package is not a package this script built; move it away first" >&2
  exit 1
fi
next=$(mktemp -d "$out/package.XXXXXX")
trap 'rm -rf "$next"' EXIT
touch "$next/$mark"
cp "$top"/npm/sylvaxis/{package.json,README.md,index.js,index.d.ts,three.js,three.d.ts} "$next/"
cp "$top/LICENSE" "$next/"
cp "$out"/engine/sylvaxis_engine.{mjs,wasm} "$next/"
chmod -R a+rX "$next"
if [ -d "$package" ]; then
  old=$(mktemp -d "$out/package-old.XXXXXX")
  mv "$package" "$old/package"
  mv "$next" "$package"
  rm -rf "$old"
else
  mv "$next" "$package"
fi
trap - EXIT

# npm pack writes the archive beside its list of files; the archive goes
# into place by a rename.
packing=$(mktemp -d "$out/pack.XXXXXX")
trap 'rm -rf "$packing"' EXIT
(cd "$out" && npm pack --silent --pack-destination "$packing" "$package" >"$packing/files.txt" 2>"$packing/npm.txt") || {
  cat "$packing/npm.txt" >&2
  echo "build-npm: npm pack failed" >&2
  exit 1
}
sync "$packing/sylvaxis-$version.tgz"
mv -f "$packing/sylvaxis-$version.tgz" "$out/sylvaxis-$version.tgz"
rm -rf "$packing"
trap - EXIT
echo "build-npm: $out/sylvaxis-$version.tgz" >&2
