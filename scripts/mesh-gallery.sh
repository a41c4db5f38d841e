#!/usr/bin/env bash
# The picture of docs/mesh.md that sets our presets beside the npm tree
# generator ez-tree 1.1.0: its default, Ash, Oak, Pine and Bush trees,
# exported to glTF by three.js's GLTFExporter in headless Chromium, each
# above our default, broad, sparse, upright and bush trees converted by
# sylvaxis-mesh with cards of sprays (--leaf=card --leaves-per-twig=6
# --leaf-scale=1.5), the presets' own colours (the default tree's given by
# --bark-color and --leaf-color) and --height as tall as the tree above it,
# all rendered in one Blender scene (Eevee), the PNG reduced by pngquant:
#   scripts/mesh-gallery.sh BUILD [OUT.png]      (default: docs/mesh-gallery.png)
# It needs node and npm (the packages go into a scratch folder), Chromium,
# Blender and pngquant. No test runs it.
set -euo pipefail
build=$(realpath "$1")
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${2:-$top/docs/mesh-gallery.png}")
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server"; rm -rf "$work"' EXIT

cd "$work"
npm init -y >/dev/null
npm install --no-audit --no-fund @dgreenheck/ez-tree@1.1.0 three@0.188.0 puppeteer-core@22 >npm.txt
cp "$top/scripts/mesh-gallery-export.html" export.html
cat >export.mjs <<'JS'
import puppeteer from 'puppeteer-core';
import fs from 'fs';
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--use-gl=swiftshader', '--enable-unsafe-swiftshader'] });
const page = await browser.newPage();
await page.goto(process.argv[2]);
await page.waitForFunction(() => document.getElementById('out').textContent !== 'pending',
                           { timeout: 60000 });
const text = await page.$eval('#out', (e) => e.textContent);
await browser.close();
if (text.startsWith('ERROR')) throw new Error(text);
for (const line of text.split('\n')) {
  const [name, data] = line.split(' ');
  fs.writeFileSync(`peer-${name}.glb`, Buffer.from(data, 'base64'));
}
JS
port=$((20000 + $$ % 20000))
python3 -m http.server "$port" --bind 127.0.0.1 >server.txt 2>&1 &
server=$!
sleep 1
timeout 120 node export.mjs "http://127.0.0.1:$port/export.html"

# height FILE.glb: how tall the peer's tree is, from its accessors' bounds.
height() {
  python3 - "$1" <<'PY'
import json, struct, sys
data = open(sys.argv[1], 'rb').read()
doc = json.loads(data[20:20 + struct.unpack('<I', data[12:16])[0]])
bounds = [doc['accessors'][p['attributes']['POSITION']] for m in doc['meshes'] for p in m['primitives']]
print('%.2f' % (max(a['max'][1] for a in bounds) - min(a['min'][1] for a in bounds)))
PY
}

look=(--leaf=card --leaves-per-twig=6 --leaf-scale=1.5)
pictures=()
for pair in "default:default" "ash:broad" "pine:upright" "bush:bush" "oak:sparse"; do
  peer=${pair%:*} ours=${pair#*:}
  params=$top/examples/$ours.ini colours=()
  if [ "$ours" = default ]; then
    params=""
    colours=(--bark-color=#6B4A2F --leaf-color=#4A7A2C)
  fi
  "$top/scripts/mesh.sh" "$build" "$params" "ours-$ours.glb" "${look[@]}" "${colours[@]}" \
    --height="$(height "peer-$peer.glb")" >/dev/null
  label=$peer
  [ "$peer" = default ] || label=${peer^}
  pictures+=("ez-tree $label=peer-$peer.glb" "$ours=ours-$ours.glb")
done
blender -b --factory-startup --python-exit-code 1 -P "$top/scripts/blender_gallery.py" -- \
  "$work/gallery.png" "${pictures[@]}" >blender.txt 2>&1 || { tail -20 blender.txt; exit 1; }
pngquant --quality=70-90 --speed 1 --force --output "$out" "$work/gallery.png"
echo "wrote $out"
