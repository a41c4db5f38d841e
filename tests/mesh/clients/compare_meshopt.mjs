// Loads a plain .glb and its --compress twin with three.js's GLTFLoader and
// meshoptimizer's decoder, in Node, and compares them part by part: the same
// triangles (index for index), positions within 1/30000 of the part's size,
// texture coordinates within 1/8000 of their span, normals within 0.02, and
// any other attribute (wind data) the same floats.
// Prints one line per pair; exits with 1 when a pair differs or does not
// load. It imports three from the node_modules beside it.
//   node compare_meshopt.mjs PLAIN COMPRESSED [PLAIN COMPRESSED]...
import { readFileSync } from 'node:fs';
import { Texture } from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { MeshoptDecoder } from 'three/examples/jsm/libs/meshopt_decoder.module.js';

async function load(path) {
  const bytes = readFileSync(path);
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  const loader = new GLTFLoader().setMeshoptDecoder(MeshoptDecoder);
  // Node has no image decoder; the geometry is what is compared, so a
  // material's image stands as an empty texture.
  loader.register(() => ({ name: 'no_images', loadTexture: () => Promise.resolve(new Texture()) }));
  const gltf = await new Promise((resolve, reject) => loader.parse(buffer, '', resolve, reject));
  const parts = new Map();
  gltf.scene.traverse((o) => { if (o.isMesh) parts.set(o.name, o.geometry); });
  return parts;
}

// The largest difference of two attributes, over the largest span of a's.
function worst(a, b, relative) {
  const get = ['getX', 'getY', 'getZ', 'getW'].slice(0, a.itemSize);
  let diff = 0, low = Infinity, high = -Infinity;
  for (let i = 0; i < a.count; ++i) {
    for (const g of get) {
      const x = a[g](i), y = b[g](i);
      diff = Math.max(diff, Math.abs(x - y));
      low = Math.min(low, x);
      high = Math.max(high, x);
    }
  }
  return relative ? diff / Math.max(high - low, 1e-30) : diff;
}

// Each triangle with its least index first: the index codec may turn a
// triangle's corners round (keeping its winding), never change it.
function turned(indices) {
  const out = [];
  for (let t = 0; t < indices.length; t += 3) {
    const c = [indices[t], indices[t + 1], indices[t + 2]];
    const m = c.indexOf(Math.min(...c));
    out.push(c[m], c[(m + 1) % 3], c[(m + 2) % 3]);
  }
  return out;
}

const args = process.argv.slice(2);
let failed = false;
for (let p = 0; p + 1 < args.length; p += 2) {
  const [plainPath, packedPath] = [args[p], args[p + 1]];
  try {
    const [plain, packed] = [await load(plainPath), await load(packedPath)];
    const faults = [];
    if ([...plain.keys()].join() !== [...packed.keys()].join()) faults.push('other parts');
    let triangles = 0;
    for (const [name, g] of plain) {
      const h = packed.get(name);
      if (!h) continue;
      const a = turned(g.index.array), b = turned(h.index.array);
      if (a.length !== b.length || a.some((v, i) => v !== b[i])) faults.push(`${name}: other triangles`);
      triangles += a.length / 3;
      const ap = g.attributes, bp = h.attributes;
      if (ap.position.count !== bp.position.count) { faults.push(`${name}: other vertex count`); continue; }
      const position = worst(ap.position, bp.position, true);
      const uv = worst(ap.uv, bp.uv, true);
      const normal = worst(ap.normal, bp.normal, false);
      if (position > 1 / 30000) faults.push(`${name}: positions off by ${position}`);
      if (uv > 1 / 8000) faults.push(`${name}: texture coordinates off by ${uv}`);
      if (normal > 0.02) faults.push(`${name}: normals off by ${normal}`);
      // Any other attribute (the wind data) decodes to the same floats.
      for (const key of Object.keys(ap)) {
        if (['position', 'uv', 'normal'].includes(key)) continue;
        if (!bp[key]) { faults.push(`${name}: no ${key}`); continue; }
        const off = worst(ap[key], bp[key], false);
        if (off !== 0) faults.push(`${name}: ${key} off by ${off}`);
      }
    }
    console.log(`MESHOPT ${packedPath}: ${plain.size} parts, ${triangles} triangles` +
                (faults.length ? `, ${faults.join('; ')}` : ', as the plain file'));
    if (faults.length) failed = true;
  } catch (e) {
    console.log(`MESHOPT ${packedPath}: ${e}`);
    failed = true;
  }
}
process.exit(failed ? 1 : 0);
