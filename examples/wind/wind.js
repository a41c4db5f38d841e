// A tree of sylvaxis-mesh --wind swaying in the wind, from the values its
// vertices carry in COLOR_0 alone, or in the attribute that
// --wind-attribute=_WIND names instead (docs/mesh.md, "Wind data"):
//   r  distance from the trunk's base along the branches, 0 to 1
//   g  the branch's depth, 0 to 1
//   b  the branch's phase, 0 to 1
//   a  a leaf's flutter weight, 0 at its stalk to 1 at its tip
// The page loads tree.glb beside it (or ?model=NAME.glb). The sway is a
// vertex shader added to three.js's own materials (the npm package's
// sylvaxis/three); with the wind off the tree stands still.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
// The sway itself is the package's, as the Studio's 3-D view has it.
import { addWind, windUniforms } from 'sylvaxis/three';

const params = { wind: true, strength: 1 };
const uniforms = windUniforms();

function init() {
  const container = document.getElementById('view');
  const status = document.getElementById('status');
  const renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
  renderer.setPixelRatio(window.devicePixelRatio);
  container.appendChild(renderer.domElement);

  const scene = new THREE.Scene();
  scene.background = new THREE.Color(0xcfe2f3);
  const camera = new THREE.PerspectiveCamera(40, 1, 0.01, 1000);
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

  document.getElementById('wind').addEventListener('change', (event) => {
    params.wind = event.target.checked;
  });
  document.getElementById('strength').addEventListener('input', (event) => {
    params.strength = Number(event.target.value);
  });

  const model = new URLSearchParams(location.search).get('model') ?? 'tree.glb';
  new GLTFLoader().load(model, (gltf) => {
    const windless = addWind(gltf.scene, uniforms);
    const box = new THREE.Box3().setFromObject(gltf.scene);
    const size = box.getSize(new THREE.Vector3());
    const center = box.getCenter(new THREE.Vector3());
    uniforms.uHeight.value = size.y;
    const distance = (0.5 * size.length()) / Math.sin(THREE.MathUtils.degToRad(camera.fov / 2));
    controls.target.copy(center);
    camera.position.copy(center).add(new THREE.Vector3(0.72, 0.2, 0.62).normalize().multiplyScalar(distance));
    camera.near = distance / 100;
    camera.far = distance * 100;
    camera.updateProjectionMatrix();
    controls.update();
    scene.add(gltf.scene);
    status.textContent = windless > 0 ? `${model}: ${windless} parts without wind data (sylvaxis-mesh --wind)` : model;
    document.body.dataset.state = windless > 0 ? 'windless' : 'ready';
  }, undefined, (error) => {
    status.textContent = `${model} could not be loaded: ${error.message ?? error}`;
    document.body.dataset.state = 'failed';
  });

  // The wind's clock runs only while the wind blows, so that a still tree
  // picks up where it stopped.
  const clock = new THREE.Clock();
  renderer.setAnimationLoop(() => {
    const delta = clock.getDelta();
    if (params.wind) uniforms.uTime.value += delta;
    uniforms.uStrength.value = params.wind ? params.strength : 0;
    renderer.render(scene, camera);
  });
}

init();
