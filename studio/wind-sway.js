// The sway of a tree of sylvaxis-mesh --wind, from the values its vertices
// carry in COLOR_0 alone (docs/mesh.md, "Wind data"):
//   r  distance from the trunk's base along the branches, 0 to 1
//   g  the branch's depth, 0 to 1
//   b  the branch's phase, 0 to 1
//   a  a leaf's flutter weight, 0 at its stalk to 1 at its tip
// A vertex shader added to three.js's own materials; shared by the Studio's
// 3-D view and the wind page of examples/wind/.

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

function windMaterial(material, uniforms) {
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
