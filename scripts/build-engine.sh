#!/usr/bin/env bash
# Builds Sylvaxis Studio's engine: the grower and the mesh writer compiled to
# WebAssembly by emscripten (Debian: emscripten libtinygltf-dev
# nlohmann-json3-dev), with the extended format in software, on one thread.
#   scripts/build-engine.sh OUTDIR
# writes OUTDIR/sylvaxis_engine.mjs and OUTDIR/sylvaxis_engine.wasm, building
# in OUTDIR/build. Only the headers of tinygltf and nlohmann are given
# to the compiler (a folder of links to them, OUTDIR/headers), never the rest
# of /usr/include. Two builds into one OUTDIR take turns.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: build-engine.sh OUTDIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# Debian's emcc finds its JavaScript tools (acorn and friends) here.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

missing=()
command -v emcmake >/dev/null || missing+=(emscripten)
[ -f /usr/include/tiny_gltf.h ] || missing+=(libtinygltf-dev)
[ -d /usr/include/nlohmann ] || missing+=(nlohmann-json3-dev)
if [ ${#missing[@]} -gt 0 ]; then
  echo "build-engine: the engine needs the Debian packages: ${missing[*]}" >&2
  echo "build-engine: install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

exec 9>"$out/.build-engine.lock"
if ! flock -n 9; then
  echo "build-engine: another build is using $out; waiting for it to end" >&2
  flock 9
fi

# The folder of headers: links this script makes, and replaces only when
# they are its own links.
headers=$out/headers
mkdir -p "$headers"
# A link to Boost that an older build made goes: the engine needs none.
[ -L "$headers/boost" ] && rm -f "$headers/boost"
for name in nlohmann tiny_gltf.h; do
  link=$headers/$name
  if [ -e "$link" ] && [ ! -L "$link" ]; then
    echo "build-engine: $link is not a link this script made; move it away first" >&2
    exit 1
  fi
  ln -sfn "/usr/include/$name" "$link"
done

# Debian's own sources of the libraries the native sylvaxis-mesh links, of
# the very versions installed here (the binary package named first gives
# it), fetched once per version into OUTDIR/sources and unpacked with
# Debian's patches; OUTDIR/libraries links each under the name the build
# takes. apt-get source needs the archive's deb-src lines (scripts/install-deps.sh
# studio adds them).
libraries=$out/libraries
mkdir -p "$out/sources" "$libraries"
fetch_source() {  # NAME BINARY_PACKAGE
  local name=$1 binary=$2 package version folder scratch
  read -r package version < <(dpkg-query -W -f='${source:Package} ${source:Version}\n' "$binary" 2>/dev/null | head -n 1) || true
  if [ -z "${version:-}" ]; then
    echo "build-engine: $binary is not installed (scripts/install-deps.sh studio)" >&2
    exit 1
  fi
  folder=$out/sources/${package}_${version#*:}
  if [ ! -f "$folder/.unpacked" ]; then
    rm -rf "$folder"
    scratch=$(mktemp -d "$out/sources/fetch.XXXXXX")
    if ! (cd "$scratch" && apt-get source -q "$package=$version" >fetch.txt 2>&1); then
      cat "$scratch/fetch.txt" >&2
      rm -rf "$scratch"
      echo "build-engine: cannot fetch Debian's source of $package $version (deb-src lines: scripts/install-deps.sh studio)" >&2
      exit 1
    fi
    mv "$(find "$scratch" -mindepth 1 -maxdepth 1 -type d | head -n 1)" "$folder"
    rm -rf "$scratch"
    touch "$folder/.unpacked"
  fi
  ln -sfn "$folder" "$libraries/$name"
}
fetch_source zlib zlib1g-dev
fetch_source libpng libpng-dev
fetch_source meshoptimizer libmeshoptimizer-dev

build=$out/build
emcmake cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSYLVAXIS_WERROR=ON \
  -DSYLVAXIS_ENGINE_HEADERS="$headers" -DSYLVAXIS_ENGINE_LIBRARIES="$libraries" >"$out/cmake.txt" 2>&1 || {
  cat "$out/cmake.txt" >&2
  exit 1
}
# Only the compiler's own lines are shown; a failed build fails the script.
cmake --build "$build" -j"${JOBS:-$(nproc 2>/dev/null || echo 2)}" 2>&1 | { grep -v '^\[' >&2 || true; }

# Into place by a rename each, synced first, the .wasm first: a page that
# loads the module finds the binary built with it.
for file in sylvaxis_engine.wasm sylvaxis_engine.mjs; do
  cp "$build/$file" "$out/.$file.new"
  sync "$out/.$file.new"
  mv -f "$out/.$file.new" "$out/$file"
done
echo "build-engine: $out/sylvaxis_engine.mjs and sylvaxis_engine.wasm" >&2
