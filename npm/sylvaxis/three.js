// sylvaxis/three: a tree of sylvaxis-mesh's .glb as a three.js Object3D, its
// levels of detail (--lod) as a THREE.LOD and its wind data (--wind) swaying
// it through a vertex shader added to three.js's own materials.
//
// Wind data (docs/mesh.md, "Wind data"): four values a vertex in COLOR_0, or
// in the attribute --wind-attribute=_WIND names instead:
//   r  distance from the trunk's base along the branches, 0 to 1
//   g  the branch's depth, 0 to 1
//   b  the branch's phase, 0 to 1
//   a  a leaf's flutter weight, 0 at its stalk to 1 at its tip
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';

// uTime: the wind's clock in seconds; uStrength: 0 still, 1 the usual wind;
// uHeight: the tree's height, so the sway keeps its proportions at any --scale.
export function windUniforms() {
  return { uTime: { value: 0 }, uStrength: { value: 1 }, uHeight: { value: 1 } };
}

// The sway, in the model's own units before any transform:
//   the whole tree bends away from the wind, more the farther along the
//   branches (distance squared), in two slow gusts;
//   each branch sways on its own, by its phase, more the deeper it is;
//   each leaf flutters about its stalk, by its phase, quickly.
const kSway = /* glsl */ `
  vec3 transformed = vec3(position);
  float windDistance = wind.r;
  float windDepth = wind.g;
  float windPhase = wind.b * 6.2831853;
  float windFlutter = wind.a;
  float gust = 0.6 * sin(uTime * 1.1) + 0.4 * sin(uTime * 2.3 + 1.7);
  vec3 bend = vec3(1.0, 0.0, 0.35) * (windDistance * windDistance) * (0.7 + gust) * 0.06;
  float own = sin(uTime * 3.1 + windPhase) * windDepth * windDistance * 0.015;
  vec3 sway = vec3(own, 0.3 * own, 0.8 * own);
  float flutter = sin(uTime * 13.0 + windPhase * 5.0) * windFlutter * 0.006;
  transformed += (bend + sway) * uHeight * uStrength + normal * flutter * uHeight * uStrength;
`;

// Makes a material sway by the geometry's `wind` attribute.
export function windMaterial(material, uniforms) {
  // COLOR_0 is wind data here, not a colour to multiply the material by.
  material.vertexColors = false;
  material.onBeforeCompile = (shader) => {
    Object.assign(shader.uniforms, uniforms);
    shader.vertexShader = shader.vertexShader
      .replace('#include <common>', '#include <common>\nattribute vec4 wind;\nuniform float uTime;\nuniform float uStrength;\nuniform float uHeight;')
      .replace('#include <begin_vertex>', kSway);
  };
  material.customProgramCacheKey = () => 'sylvaxis-wind';
  material.needsUpdate = true;
  return material;
}

// Gives every mesh of the model that carries wind data the sway; returns the
// number of meshes without it.
export function addWind(model, uniforms) {
  let windless = 0;
  model.traverse((node) => {
    if (!node.isMesh) return;
    // GLTFLoader names an attribute of an application's (_WIND) in lower
    // case; COLOR_0 becomes the vertex colour.
    const own = node.geometry.getAttribute('_wind');
    const colour = own ?? node.geometry.getAttribute('color');
    if (!colour || colour.itemSize !== 4) {
      windless += 1;
      return;
    }
    node.geometry.setAttribute('wind', colour);
    node.geometry.deleteAttribute(own ? '_wind' : 'color');
    windMaterial(node.material, uniforms);
  });
  return windless;
}

// A .glb of --lod has only its first level in the scene; the coarser ones
// are the nodes its MSFT_lod names, each drawn down to its share of the
// screen's height (MSFT_screencoverage in the first level's extras). Returns
// [{ first, levels: [first, ...coarser], coverage }] for each such node.
export async function levelsOf(gltf) {
  const { parser } = gltf;
  const found = [];
  for (const [index, node] of (parser.json.nodes ?? []).entries()) {
    const ids = node.extensions?.MSFT_lod?.ids;
    if (!ids) continue;
    const first = await parser.getDependency('node', index);
    const levels = [first];
    for (const id of ids) levels.push(await parser.getDependency('node', id));
    found.push({ first, levels, coverage: node.extras?.MSFT_screencoverage ?? [] });
  }
  return found;
}

// The camera distance at which a level of `height` fills `coverage` of the
// screen's height through a vertical field of view of `fov` degrees.
export function coverageDistance(height, coverage, fov) {
  return height / (2 * coverage * Math.tan(THREE.MathUtils.degToRad(fov) / 2));
}

// The extensions a .glb uses, from its JSON chunk (the first, after the
// 12-byte header).
function extensionsOf(buffer) {
  const view = new DataView(buffer);
  if (buffer.byteLength < 20 || view.getUint32(0, true) !== 0x46546c67) return [];
  const length = view.getUint32(12, true);
  try {
    const json = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, 20, Math.min(length, buffer.byteLength - 20))));
    return json.extensionsUsed ?? [];
  } catch {
    return [];
  }
}

function glbBuffer(source) {
  if (source instanceof ArrayBuffer) return source;
  if (ArrayBuffer.isView(source)) {
    const whole = source.byteOffset === 0 && source.byteLength === source.buffer.byteLength;
    return whole ? source.buffer : source.buffer.slice(source.byteOffset, source.byteOffset + source.byteLength);
  }
  // A mesh result of sylvaxis: its .glb.
  const name = source?.fileNames?.find((file) => file.toLowerCase().endsWith('.glb'));
  if (name) return glbBuffer(source.files[name]);
  throw new TypeError('sylvaxis/three: expected the bytes of a .glb or a mesh result holding one');
}

// The tree of a .glb (its bytes, or a mesh() result holding one; or a grow()
// result, which is converted first with --lod --wind): resolves to
//   { object, lods, uniforms, windless, gltf }
// `object` the tree, each level set a THREE.LOD switched by the camera's
// distance (for a camera of `fov` degrees; levels: false keeps them all
// apart, hidden but the first), `uniforms` the wind's (advance uTime to
// sway it; wind: false leaves the materials as they are).
export async function treeObject(source, { fov = 50, levels = true, wind = true, meshOptions = ['--lod', '--wind'] } = {}) {
  if (source?.fileNames && !source.fileNames.some((file) => file.toLowerCase().endsWith('.glb'))) {
    source = await meshOfGrown(source, meshOptions);
  }
  const buffer = glbBuffer(source);
  const loader = new GLTFLoader();
  // meshoptimizer's decoder (itself WebAssembly) only for a file of
  // --compress, so that a page without it needs no more.
  if (extensionsOf(buffer).includes('EXT_meshopt_compression')) {
    const { MeshoptDecoder } = await import('three/addons/libs/meshopt_decoder.module.js');
    loader.setMeshoptDecoder(MeshoptDecoder);
  }
  const gltf = await loader.parseAsync(buffer, '');
  const object = gltf.scene;
  const lods = [];
  for (const set of await levelsOf(gltf)) {
    const { first, levels: nodes, coverage } = set;
    const parent = first.parent;
    if (!parent) continue;
    if (!levels) {
      for (const node of nodes.slice(1)) {
        node.visible = false;
        parent.add(node);
      }
      continue;
    }
    const lod = new THREE.LOD();
    lod.name = first.name.replace(/_LOD0$/, '');
    parent.add(lod);
    parent.remove(first);
    const height = new THREE.Box3().setFromObject(first).getSize(new THREE.Vector3()).y || 1;
    nodes.forEach((node, k) => {
      lod.addLevel(node, k === 0 ? 0 : coverageDistance(height, coverage[k - 1] ?? 0.5 ** k, fov));
    });
    // Below the last level's share the tree is not drawn.
    if (coverage.length >= nodes.length) {
      lod.addLevel(new THREE.Object3D(), coverageDistance(height, coverage[nodes.length - 1], fov));
    }
    lods.push(lod);
  }
  const uniforms = windUniforms();
  let windless = 0;
  if (wind) {
    windless = addWind(object, uniforms);
    const box = new THREE.Box3().setFromObject(object);
    uniforms.uHeight.value = box.isEmpty() ? 1 : box.max.y - box.min.y;
  }
  return { object, lods, uniforms, windless, gltf };
}

async function meshOfGrown(grown, meshOptions) {
  const { mesh } = await import('./index.js');
  const sceneName = grown.fileNames[grown.fileNames.length - 1];
  const made = await mesh({ scene: grown.files[sceneName], sceneName, options: meshOptions });
  if (made.status !== 'ok') throw new Error(`sylvaxis/three: the mesh was refused: ${made.report || made.console}`);
  return made;
}
