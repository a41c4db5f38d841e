// Loads each .glb given with three.js's GLTFLoader, in Node, and prints per
// file its mesh objects, the geometries they share, the instances they draw
// (an InstancedMesh, from EXT_mesh_gpu_instancing, draws many) and the box
// they fill in the world. Exits with 1 when a file does not load. It imports
// three from the node_modules beside it, where the validator test copies it.
//   node load_three.mjs FILE...
import { readFileSync } from 'node:fs';
import { Box3, Matrix4 } from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';

let failed = false;
for (const path of process.argv.slice(2)) {
  const bytes = readFileSync(path);
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  try {
    const gltf = await new Promise((resolve, reject) =>
      new GLTFLoader().parse(buffer, '', resolve, reject));
    gltf.scene.updateMatrixWorld(true);
    let meshes = 0, drawn = 0;
    const geometries = new Set();
    const box = new Box3();
    const matrix = new Matrix4();
    gltf.scene.traverse((o) => {
      if (!o.isMesh) return;
      meshes += 1;
      geometries.add(o.geometry);
      o.geometry.computeBoundingBox();
      const count = o.isInstancedMesh ? o.count : 1;
      for (let i = 0; i < count; ++i) {
        if (o.isInstancedMesh) o.getMatrixAt(i, matrix); else matrix.identity();
        box.union(o.geometry.boundingBox.clone().applyMatrix4(matrix).applyMatrix4(o.matrixWorld));
      }
      drawn += count;
    });
    const f = (v) => [v.x, v.y, v.z].map((c) => c.toFixed(3)).join(' ');
    console.log(`THREE ${path}: ${meshes} meshes, ${geometries.size} geometries, ` +
                `${drawn} drawn, box ${f(box.min)} to ${f(box.max)}`);
  } catch (e) {
    console.log(`THREE ${path}: ${e}`);
    failed = true;
  }
}
process.exit(failed ? 1 : 0);
