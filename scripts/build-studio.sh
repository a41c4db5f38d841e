#!/usr/bin/env bash
# Builds Sylvaxis Studio into one folder of static files: make studio.
#   scripts/build-studio.sh OUTDIR
# OUTDIR/engine  the WebAssembly engine (scripts/build-engine.sh)
# OUTDIR/package the npm package sylvaxis over it, and OUTDIR/sylvaxis-VERSION.tgz
#                (scripts/build-npm.sh)
# OUTDIR/npm     three and the browser tests' driver, as package-lock.json pins them
# OUTDIR/site    the site: the page, the engine, three's files and the presets
#                of examples/*.ini; serve it from any static file server.
# Two builds into one OUTDIR take turns; the site is assembled beside it and
# put in place by a rename, so a server never sees half a site.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: build-studio.sh OUTDIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)

exec 9>"$out/.build-studio.lock"
if ! flock -n 9; then
  echo "build-studio: another build is using $out; waiting for it to end" >&2
  flock 9
fi

# The page's npm packages, installed again only when the lock file changed.
npm_dir=$out/npm
"$top/scripts/studio-npm.sh" build-studio "$npm_dir"

# The npm package sylvaxis, its engine in OUTDIR/engine: the page runs on it.
"$top/scripts/build-npm.sh" "$out"

# A site folder carries this mark; only a folder with it is ever replaced.
mark=.sylvaxis-studio-site
site=$out/site
if [ -e "$site" ] && { [ -L "$site" ] || [ ! -f "$site/$mark" ]; }; then
  echo "build-studio: $site is not a site this script built; move it away first" >&2
  exit 1
fi
next=$(mktemp -d "$out/site.XXXXXX")
trap 'rm -rf "$next"' EXIT
touch "$next/$mark"

cp "$top"/studio/{style.css,main.js,controls.js,designs.js,view3d.js,grower.js,worker.js,engine.js} "$next/"
cp "$top"/studio/{tools.css,mesh-options.js,downloads.js,view-tools.js,parameter-pictures.js} "$next/"
# fflate writes the OBJ's .zip.
mkdir -p "$next/fflate/esm"
cp "$npm_dir/node_modules/fflate/LICENSE" "$next/fflate/"
cp "$npm_dir/node_modules/fflate/esm/browser.js" "$next/fflate/esm/"
# The package as it is packed, the engine with it.
mkdir -p "$next/sylvaxis"
cp "$out"/package/{LICENSE,package.json,index.js,three.js,sylvaxis_engine.mjs,sylvaxis_engine.wasm} "$next/sylvaxis/"
three=$npm_dir/node_modules/three
for file in LICENSE build/three.module.js build/three.core.js \
    examples/jsm/controls/OrbitControls.js examples/jsm/loaders/GLTFLoader.js \
    examples/jsm/libs/meshopt_decoder.module.js \
    examples/jsm/utils/BufferGeometryUtils.js examples/jsm/utils/SkeletonUtils.js; do
  mkdir -p "$(dirname "$next/three/$file")"
  cp "$three/$file" "$next/three/$file"
done

# The presets, each example file as it stands, and the page with the hash
# of its import map in its content security policy.
node - "$top" "$next" <<'EOF'
const fs = require('fs');
const path = require('path');
const crypto = require('crypto');
const [top, site] = process.argv.slice(2);
const examples = path.join(top, 'examples');
const presets = fs.readdirSync(examples).filter((name) => name.endsWith('.ini')).sort().map((name) => {
  const text = fs.readFileSync(path.join(examples, name), 'latin1');
  const heading = text.split('\r\n').find((line) => line.startsWith('#')) ?? '';
  return {
    name: name.replace(/\.ini$/, ''),
    description: heading.replace(/^#\s*/, '').replace(/\.$/, ''),
    text,
  };
});
fs.writeFileSync(path.join(site, 'presets.js'),
  '// Written by scripts/build-studio.sh from examples/*.ini.\n' +
  `export const presets = ${JSON.stringify(presets, null, 1)};\n`);

let page = fs.readFileSync(path.join(top, 'studio', 'index.html'), 'utf8');
const map = page.match(/<script type="importmap">([\s\S]*?)<\/script>/)[1];
const hash = crypto.createHash('sha256').update(map, 'utf8').digest('base64');
page = page.replace('IMPORT-MAP-HASH', `'sha256-${hash}'`);
fs.writeFileSync(path.join(site, 'index.html'), page);
EOF

chmod -R a+rX "$next"
sync -f "$next/index.html"
if [ -d "$site" ]; then
  old=$(mktemp -d "$out/site-old.XXXXXX")
  mv "$site" "$old/site"
  mv "$next" "$site"
  rm -rf "$old"
else
  mv "$next" "$site"
fi
trap - EXIT
echo "build-studio: the site is in $site" >&2
