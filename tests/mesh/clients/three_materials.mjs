// Loads each .glb given with three.js's GLTFLoader, in Node, and prints per
// mesh object its material's maps as three.js took them: which of the base
// colour, normal, roughness and occlusion maps it has, the base colour map's
// repeat (from KHR_texture_transform), and whether its geometry carries
// tangents. Node has no image decoder, so each image stands as an empty
// texture; the maps themselves are what is printed. Exits with 1 when a file
// does not load. It imports three from the node_modules beside it.
//   node three_materials.mjs FILE...
import { readFileSync } from 'node:fs';
import { Texture } from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';

let failed = false;
for (const path of process.argv.slice(2)) {
  const bytes = readFileSync(path);
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  const loader = new GLTFLoader();
  loader.register(() => ({ name: 'no_images', loadTexture: () => Promise.resolve(new Texture()) }));
  try {
    const gltf = await new Promise((resolve, reject) => loader.parse(buffer, '', resolve, reject));
    gltf.scene.traverse((o) => {
      if (!o.isMesh) return;
      const m = o.material;
      const maps = ['map', 'normalMap', 'roughnessMap', 'aoMap'].filter((k) => m[k]).join(',') || 'none';
      const repeat = m.map ? `${m.map.repeat.x.toFixed(3)} ${m.map.repeat.y.toFixed(3)}` : '-';
      console.log(`MATERIAL ${path} ${o.name}: maps ${maps}, repeat ${repeat}, ` +
                  `tangents ${o.geometry.getAttribute('tangent') ? 'yes' : 'no'}`);
    });
  } catch (e) {
    console.log(`MATERIAL ${path}: ${e}`);
    failed = true;
  }
}
process.exit(failed ? 1 : 0);
