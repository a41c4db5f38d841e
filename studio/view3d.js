// The 3-D view: the tree of the engine's .glb on a ground under a sun, with
// orbit controls (mouse, touch and keys). It draws on demand (a new tree, a
// turn of the camera, a resize), never in a loop, so that the engine's
// worker keeps the CPU. A second tree may stand beside the first (A/B), the
// first on the left.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { MeshoptDecoder } from 'three/addons/libs/meshopt_decoder.module.js';

const kSky = 0xcfe2f3;
const kGround = 0xb9b9b4; // a neutral grey, so that bark and leaves stand out
// Where the camera looks from, towards the trees' middle: obliquely for one
// tree, from the front for two, so that they stand side by side.
const kLookFrom = new THREE.Vector3(0.72, 0.32, 0.62).normalize();
const kLookFromFront = new THREE.Vector3(0, 0.28, 1).normalize();
// The trees' sphere fills this share of the narrower field of view.
const kFill = 0.92;
// Between the two trees of a comparison, as a share of their radii.
const kGap = 0.12;
// A key turns the camera by these angles, or zooms by this factor.
const kTurnStep = THREE.MathUtils.degToRad(10);
const kZoomStep = 1.15;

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

export function createView(container, { onCameraMoved } = {}) {
  const renderer = new THREE.WebGLRenderer({ antialias: true });
  renderer.setPixelRatio(window.devicePixelRatio);
  renderer.shadowMap.enabled = true;
  renderer.shadowMap.type = THREE.PCFShadowMap;
  const canvas = renderer.domElement;
  canvas.tabIndex = 0;
  canvas.setAttribute('role', 'img');
  canvas.setAttribute('aria-label', 'The 3-D view of the tree');
  container.appendChild(canvas);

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

  const controls = new OrbitControls(camera, canvas);
  controls.target.set(0, 0.45, 0);
  controls.addEventListener('change', render);

  // Each new tree is framed until the user turns or zooms the camera; then
  // the camera stays where the user put it until they ask for framing again.
  let userMoved = false;
  function moved() {
    if (!userMoved) {
      userMoved = true;
      onCameraMoved?.(true);
    }
  }
  controls.addEventListener('start', moved);

  const loader = new GLTFLoader();
  // A compressed .glb (--compress) is decoded by meshoptimizer's decoder.
  loader.setMeshoptDecoder(MeshoptDecoder);
  // Called with each new tree on show (not the one beside it) and its
  // bounds before it is first drawn.
  const modelHooks = [];
  // The trees on show: { model, sphere } with the sphere in the model's own
  // place, before it is moved beside the other.
  const trees = { a: null, b: null };

  function render() {
    renderer.render(scene, camera);
  }

  function resize() {
    const { clientWidth: width, clientHeight: height } = container;
    if (width === 0 || height === 0) return;
    camera.aspect = width / height;
    camera.updateProjectionMatrix();
    renderer.setSize(width, height);
    // A view that turned from wide to tall still holds the whole tree.
    if (!userMoved) frame();
    render();
  }
  new ResizeObserver(resize).observe(container);

  // The trees together, each placed: alone, a tree stands where the engine
  // put it; two stand side by side along x, their middles at z = 0.
  function place() {
    const { a, b } = trees;
    if (a) a.model.position.set(0, 0, 0);
    if (a && b) {
      const half = ((a.sphere.radius + b.sphere.radius) * (1 + kGap)) / 2;
      a.model.position.set(-half - a.sphere.center.x, 0, -a.sphere.center.z);
      b.model.position.set(half - b.sphere.center.x, 0, -b.sphere.center.z);
    } else if (b) {
      b.model.position.set(0, 0, 0);
    }
    let whole = null;
    for (const tree of [a, b]) {
      if (!tree) continue;
      const sphere = tree.sphere.clone().translate(tree.model.position);
      whole = whole ? whole.union(sphere) : sphere;
    }
    return whole;
  }

  let bounds = null; // the sphere of the trees on show, placed

  // The camera at the distance where the trees' sphere fits the narrower
  // of the view's two fields of view, whatever the view's shape.
  function frame() {
    if (!bounds) return;
    const vertical = THREE.MathUtils.degToRad(camera.fov);
    const horizontal = 2 * Math.atan(Math.tan(vertical / 2) * camera.aspect);
    const radius = Math.max(bounds.radius, 0.02);
    const distance = radius / Math.sin((kFill * Math.min(vertical, horizontal)) / 2);
    const from = trees.a && trees.b ? kLookFromFront : kLookFrom;
    controls.target.copy(bounds.center);
    camera.position.copy(bounds.center).addScaledVector(from, distance);
    camera.near = distance / 100;
    camera.far = distance * 100;
    camera.updateProjectionMatrix();
    controls.update();
  }

  function placeSun() {
    const { center, radius: r } = bounds;
    const radius = Math.max(r, 0.05);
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

  // The smallest sphere about the model's box centre that holds every
  // vertex: tighter than the box's own sphere for a tall, narrow tree.
  function sphereOf(model) {
    const box = new THREE.Box3().setFromObject(model);
    if (box.isEmpty()) return null;
    const center = box.getCenter(new THREE.Vector3());
    const point = new THREE.Vector3();
    let farthest = 0;
    model.updateMatrixWorld(true);
    model.traverse((node) => {
      const position = node.isMesh ? node.geometry.attributes.position : null;
      if (!position) return;
      for (let i = 0; i < position.count; i++) {
        point.fromBufferAttribute(position, i).applyMatrix4(node.matrixWorld);
        farthest = Math.max(farthest, point.distanceToSquared(center));
      }
    });
    return new THREE.Sphere(center, Math.sqrt(farthest));
  }

  function dispose(object) {
    object.traverse((node) => {
      if (!node.isMesh) return;
      node.geometry.dispose();
      for (const material of [node.material].flat()) material.dispose();
    });
  }

  async function load(glb) {
    const whole = glb.byteOffset === 0 && glb.byteLength === glb.buffer.byteLength;
    const buffer = whole ? glb.buffer : glb.buffer.slice(glb.byteOffset, glb.byteOffset + glb.byteLength);
    const gltf = await loader.parseAsync(buffer, '');
    const model = gltf.scene;
    await addCoarserLevels(gltf);
    model.traverse((node) => {
      if (node.isMesh) node.castShadow = node.receiveShadow = true;
    });
    return { model, sphere: sphereOf(model) };
  }

  // Puts the tree (or nothing) in slot `which` and frames the trees unless
  // the user has moved the camera.
  function put(which, tree) {
    if (trees[which]) {
      scene.remove(trees[which].model);
      dispose(trees[which].model);
    }
    trees[which] = tree?.sphere ? tree : null;
    if (trees[which]) scene.add(tree.model);
    bounds = place();
    if (bounds) {
      if (!userMoved) frame();
      placeSun();
    }
    render();
  }

  // Keys on the focused view: the arrows turn the camera about its target,
  // + and - zoom. Each is a move of the user's, as a drag is.
  const offset = new THREE.Vector3();
  const spherical = new THREE.Spherical();
  canvas.addEventListener('keydown', (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    offset.copy(camera.position).sub(controls.target);
    spherical.setFromVector3(offset);
    switch (event.key) {
      case 'ArrowLeft': spherical.theta -= kTurnStep; break;
      case 'ArrowRight': spherical.theta += kTurnStep; break;
      case 'ArrowUp': spherical.phi -= kTurnStep; break;
      case 'ArrowDown': spherical.phi += kTurnStep; break;
      case '+': case '=': spherical.radius /= kZoomStep; break;
      case '-': case '_': spherical.radius *= kZoomStep; break;
      default: return;
    }
    event.preventDefault();
    spherical.phi = THREE.MathUtils.clamp(spherical.phi, 0.05, Math.PI - 0.05);
    spherical.makeSafe();
    camera.position.copy(controls.target).add(offset.setFromSpherical(spherical));
    moved();
    controls.update();
  });

  return {
    // Shows the tree of a .glb in place of the last one.
    async show(glb) {
      const tree = await load(glb);
      const box = new THREE.Box3().setFromObject(tree.model);
      for (const hook of modelHooks) hook(tree.model, box);
      put('a', tree);
    },

    // The tree of a .glb beside the first one, or none (null).
    async showBeside(glb) {
      put('b', glb ? await load(glb) : null);
    },

    // Frames the trees again, and goes on framing each new one.
    frame() {
      userMoved = false;
      onCameraMoved?.(false);
      frame();
      render();
    },

    // A PNG of the view as it stands.
    png() {
      render();
      return new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    },

    canvas,
    render,
    addModelHook: (hook) => modelHooks.push(hook),
  };
}
