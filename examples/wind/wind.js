// A tree of sylvaxis-mesh --wind swaying in the wind, from the values its
// vertices carry in COLOR_0 alone, or in the attribute that
// --wind-attribute=_WIND names instead (docs/mesh.md, "Wind data"):
//   r  distance from the trunk's base along the branches, 0 to 1
//   g  the branch's depth, 0 to 1
//   b  the branch's phase, 0 to 1
//   a  a leaf's flutter weight, 0 at its stalk to 1 at its tip
// The page loads tree.glb beside it (or ?model=NAME.glb). The sway is a
// vertex shader added to three.js's own materials; with the wind off the
// tree stands still.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';

const params = { wind: true, strength: 1 };
const uniforms = {
  uTime: { value: 0 },
  uStrength: { value: 1 },
  uHeight: { value: 1 }, // the tree's height, so the sway keeps its proportions at any --scale
};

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

function windMaterial(material) {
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
}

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
    let windless = 0;
    gltf.scene.traverse((node) => {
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
      windMaterial(node.material);
    });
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
