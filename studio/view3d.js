// The 3-D view: the tree of the engine's .glb on a ground under a sun, with
// orbit controls. It draws on demand (a new tree, a turn of the camera, a
// resize), never in a loop, so that the engine's worker keeps the CPU.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { MeshoptDecoder } from 'three/addons/libs/meshopt_decoder.module.js';

const kSky = 0xcfe2f3;
const kGround = 0xb9b9b4; // a neutral grey, so that bark and leaves stand out

// A .glb of --lod has only its first level in the scene; the coarser ones
// are the nodes its MSFT_lod names. They stand beside it, hidden, so that
// the level switch can show any one of them.
async function addCoarserLevels(gltf) {
  const { parser } = gltf;
  for (const [index, node] of (parser.json.nodes ?? []).entries()) {
    const ids = node.extensions?.MSFT_lod?.ids;
    if (!ids) continue;
    const first = await parser.getDependency('node', index);
    if (!first.parent) continue;
    for (const id of ids) {
      const level = await parser.getDependency('node', id);
      level.visible = false;
      first.parent.add(level);
    }
  }
}

export function createView(container) {
  const renderer = new THREE.WebGLRenderer({ antialias: true });
  renderer.setPixelRatio(window.devicePixelRatio);
  renderer.shadowMap.enabled = true;
  renderer.shadowMap.type = THREE.PCFShadowMap;
  container.appendChild(renderer.domElement);

  const scene = new THREE.Scene();
  scene.background = new THREE.Color(kSky);
  const camera = new THREE.PerspectiveCamera(40, 1, 0.01, 1000);
  camera.position.set(1.6, 0.9, 1.6);

  scene.add(new THREE.HemisphereLight(0xeef6ff, 0x8a8478, 1.6));
  const sun = new THREE.DirectionalLight(0xffffff, 2.4);
  sun.castShadow = true;
  sun.shadow.mapSize.set(2048, 2048);
  sun.shadow.bias = -0.0005;
  scene.add(sun, sun.target);

  const ground = new THREE.Mesh(
    new THREE.CircleGeometry(1, 96),
    new THREE.MeshStandardMaterial({ color: kGround, roughness: 1 }),
  );
  ground.rotation.x = -Math.PI / 2;
  ground.receiveShadow = true;
  scene.add(ground);

  const controls = new OrbitControls(camera, renderer.domElement);
  controls.target.set(0, 0.45, 0);
  controls.addEventListener('change', render);

  const loader = new GLTFLoader();
  // A compressed .glb (--compress) is decoded by meshoptimizer's decoder.
  loader.setMeshoptDecoder(MeshoptDecoder);
  // Called with each new model and its bounds before it is first drawn.
  const modelHooks = [];
  let tree = null;
  let treeSize = 0;

  function render() {
    renderer.render(scene, camera);
  }

  function resize() {
    const { clientWidth: width, clientHeight: height } = container;
    if (width === 0 || height === 0) return;
    camera.aspect = width / height;
    camera.updateProjectionMatrix();
    renderer.setSize(width, height);
    render();
  }
  new ResizeObserver(resize).observe(container);

  // Camera, sun and ground follow the tree's bounds.
  function frame(box) {
    const size = box.getSize(new THREE.Vector3());
    const center = box.getCenter(new THREE.Vector3());
    const radius = Math.max(size.length() / 2, 0.05);
    const distance = (0.85 * radius) / Math.sin(THREE.MathUtils.degToRad(camera.fov / 2));
    controls.target.copy(center);
    camera.position.copy(center).add(new THREE.Vector3(0.72, 0.32, 0.62).normalize().multiplyScalar(distance));
    camera.near = distance / 100;
    camera.far = distance * 100;
    camera.updateProjectionMatrix();
    controls.update();
  }

  function placeSun(box) {
    const center = box.getCenter(new THREE.Vector3());
    const radius = Math.max(box.getSize(new THREE.Vector3()).length() / 2, 0.05);
    sun.target.position.set(center.x, 0, center.z);
    sun.position.set(center.x + radius * 1.5, radius * 3, center.z + radius * 2);
    const shadow = sun.shadow.camera;
    shadow.left = shadow.bottom = -radius * 1.6;
    shadow.right = shadow.top = radius * 1.6;
    shadow.near = radius * 0.5;
    shadow.far = radius * 8;
    shadow.updateProjectionMatrix();
    ground.scale.setScalar(radius * 6);
    ground.position.set(center.x, 0, center.z);
  }

  function dispose(object) {
    object.traverse((node) => {
      if (!node.isMesh) return;
      node.geometry.dispose();
      for (const material of [node.material].flat()) material.dispose();
    });
  }

  return {
    // Shows the tree of a .glb in place of the last one. The camera is
    // framed again when the tree's size changes by half or more.
    async show(glb) {
      const whole = glb.byteOffset === 0 && glb.byteLength === glb.buffer.byteLength;
      const buffer = whole ? glb.buffer : glb.buffer.slice(glb.byteOffset, glb.byteOffset + glb.byteLength);
      const gltf = await loader.parseAsync(buffer, '');
      const model = gltf.scene;
      await addCoarserLevels(gltf);
      model.traverse((node) => {
        if (node.isMesh) node.castShadow = node.receiveShadow = true;
      });
      const box = new THREE.Box3().setFromObject(model);
      for (const hook of modelHooks) hook(model, box);
      if (tree) {
        scene.remove(tree);
        dispose(tree);
      }
      tree = model;
      scene.add(tree);
      const size = box.isEmpty() ? 0 : box.getSize(new THREE.Vector3()).length();
      if (!box.isEmpty()) {
        if (treeSize === 0 || size > treeSize * 1.5 || size < treeSize / 1.5) {
          frame(box);
          treeSize = size;
        }
        placeSun(box);
      }
      render();
    },

    // A PNG of the view as it stands.
    png() {
      render();
      return new Promise((resolve) => renderer.domElement.toBlob(resolve, 'image/png'));
    },

    canvas: renderer.domElement,
    render,
    addModelHook: (hook) => modelHooks.push(hook),
  };
}
