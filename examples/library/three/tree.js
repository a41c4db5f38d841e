// The default tree grown by the npm package sylvaxis in the browser, turned
// into a .glb with levels of detail and wind data, and shown by three.js
// through sylvaxis/three: its levels switch with the camera's distance and
// it sways in the wind.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { grow, mesh } from 'sylvaxis';
import { treeObject } from 'sylvaxis/three';

const status = document.getElementById('status');
const container = document.getElementById('view');
const renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
renderer.setPixelRatio(window.devicePixelRatio);
container.appendChild(renderer.domElement);
const scene = new THREE.Scene();
scene.background = new THREE.Color(0xcfe2f3);
const camera = new THREE.PerspectiveCamera(50, 1, 0.01, 1000);
scene.add(new THREE.HemisphereLight(0xeef6ff, 0x8a8478, 1.6));
const sun = new THREE.DirectionalLight(0xffffff, 2.4);
sun.position.set(2, 4, 3);
scene.add(sun);
const controls = new OrbitControls(camera, renderer.domElement);

function resize() {
  const { clientWidth: width, clientHeight: height } = container;
  if (width === 0 || height === 0) return;
  camera.aspect = width / height;
  camera.updateProjectionMatrix();
  renderer.setSize(width, height);
}
new ResizeObserver(resize).observe(container);
resize();

try {
  const grown = await grow();
  if (grown.status !== 'ok') throw new Error(grown.report);
  const sceneName = grown.fileNames.at(-1);
  const made = await mesh({ scene: grown.files[sceneName], sceneName, options: ['--lod', '--wind'] });
  if (made.status !== 'ok') throw new Error(made.report);
  const tree = await treeObject(made, { fov: camera.fov });
  scene.add(tree.object);
  // Framed whole: its bounding sphere within the field of view.
  const sphere = new THREE.Box3().setFromObject(tree.object).getBoundingSphere(new THREE.Sphere());
  const distance = sphere.radius / Math.sin(THREE.MathUtils.degToRad(camera.fov / 2));
  controls.target.copy(sphere.center);
  camera.position.copy(sphere.center).add(new THREE.Vector3(0.72, 0.2, 0.62).normalize().multiplyScalar(distance));
  controls.update();
  const clock = new THREE.Clock();
  renderer.setAnimationLoop(() => {
    tree.uniforms.uTime.value += clock.getDelta();
    renderer.render(scene, camera);
  });
  status.textContent = `${grown.counts.branches} branch and ${grown.counts.leaves} leaf records, ` +
    `${tree.lods.length} set of levels, ${tree.windless} meshes without wind data`;
  Object.assign(document.body.dataset, { state: 'ready', lods: String(tree.lods.length), levels: String(tree.lods[0]?.levels.length ?? 0), windless: String(tree.windless) });
} catch (error) {
  status.textContent = `The tree could not be grown: ${error.message}`;
  document.body.dataset.state = 'failed';
  throw error;
}
