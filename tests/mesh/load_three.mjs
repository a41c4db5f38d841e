// Loads each .glb given with three.js's GLTFLoader, in Node, and prints per
// file its mesh objects, the geometries they share and their triangles.
// Exits with 1 when a file does not load. It imports three from the
// node_modules beside it, where the validator test copies it.
//   node load_three.mjs FILE...
import { readFileSync } from 'node:fs';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';

let failed = false;
for (const path of process.argv.slice(2)) {
  const bytes = readFileSync(path);
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  try {
    const gltf = await new Promise((resolve, reject) =>
      new GLTFLoader().parse(buffer, '', resolve, reject));
    let meshes = 0, triangles = 0;
    const geometries = new Set();
    gltf.scene.traverse((o) => {
      if (!o.isMesh) return;
      meshes += 1;
      geometries.add(o.geometry);
      triangles += (o.geometry.index ? o.geometry.index.count : o.geometry.attributes.position.count) / 3;
    });
    console.log(`THREE ${path}: ${meshes} meshes, ${geometries.size} geometries, ${triangles} triangles`);
  } catch (e) {
    console.log(`THREE ${path}: ${e}`);
    failed = true;
  }
}
process.exit(failed ? 1 : 0);
