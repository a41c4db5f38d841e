// The page's downloads: the parameter file, the scene, the mesh in each of
// sylvaxis-mesh's formats with the panel's options (the .glb on show; the
// others written by the tool's own run in the engine's worker when asked
// for: the .obj with its .mtl, images and levels as one .zip), the
// three-view PNG as the snapshot writes it, and a PNG of the 3-D view.
import { zipSync } from './fflate/esm/browser.js';

const $ = (id) => document.getElementById(id);

// Hands the blob to the browser as a download named `name`.
export function save(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// The buttons, by id: the first four stand in the page; the others are made here.
const kMade = [
  ['download-gltf', '.gltf'],
  ['download-obj', '.obj (.zip)'],
  ['download-inc', 'mesh2 .inc'],
  ['download-three-views', 'three-view PNG'],
];
const kButtons = ['download-parameters', 'download-scene', 'download-glb', 'download-png', ...kMade.map(([id]) => id)];

// shown(): the tree on show ({ parameterFile, scene, sceneName, glb,
// threeViews }); grower: the engine's worker; options: the mesh options
// panel; view: the 3-D view.
export function createDownloads({ shown, grower, options, view }) {
  const anchor = $('download-png');
  for (const [id, text] of kMade) {
    const button = document.createElement('button');
    button.id = id;
    button.type = 'button';
    button.disabled = true;
    button.textContent = text;
    anchor.parentElement.append(button);
  }

  const stem = () => shown().sceneName.replace(/[/\\]/g, '_').replace(/\.[^.]*$/, '') || 'tree';
  const say = (text) => ($('status').textContent = text);

  // sylvaxis-mesh's files of the tree on show in a format, with the panel's
  // words for it, or null (and why, in the status) when the tool refused.
  async function meshFiles(format) {
    const tree = shown();
    const leftOut = options.leftOut(format);
    const answer = await grower.mesh({
      scene: tree.scene, sceneName: tree.sceneName, format, stem: stem(), words: options.words(format),
      inputs: options.inputs(),
    });
    if (answer.exitCode !== 0) {
      say(`sylvaxis-mesh wrote no .${format}: ${answer.console.trim()}`);
      return null;
    }
    say(leftOut.length ? `The .${format} is without ${leftOut.join(' ')}, which are not for .${format} files.` : '');
    return answer.files;
  }

  const actions = {
    'download-parameters': () => save(new Blob([shown().parameterFile], { type: 'text/plain' }), `${stem()}.ini`),
    'download-scene': () => save(new Blob([shown().scene], { type: 'text/plain' }), shown().sceneName.replace(/[/\\]/g, '_')),
    'download-glb': () => save(new Blob([shown().glb], { type: 'model/gltf-binary' }), `${stem()}.glb`),
    'download-png': async () => save(await view.png(), `${stem()}.png`),
    'download-three-views': () => save(new Blob([shown().threeViews], { type: 'image/png' }), `${stem()}-views.png`),
    'download-gltf': async () => {
      const files = await meshFiles('gltf');
      if (files) save(new Blob([files[`${stem()}.gltf`]], { type: 'model/gltf+json' }), `${stem()}.gltf`);
    },
    'download-inc': async () => {
      const files = await meshFiles('inc');
      if (files) save(new Blob([files[`${stem()}.inc`]], { type: 'text/plain' }), `${stem()}-mesh.inc`);
    },
    'download-obj': async () => {
      const files = await meshFiles('obj');
      if (files) save(new Blob([zipSync(files)], { type: 'application/zip' }), `${stem()}-obj.zip`);
    },
  };
  for (const [id, action] of Object.entries(actions)) {
    $(id).addEventListener('click', () => {
      Promise.resolve(action()).catch((error) => say(`The download failed: ${error.message}`));
    });
  }

  return {
    // Once a tree is on show, every download is offered.
    enable() {
      for (const id of kButtons) $(id).disabled = false;
    },
  };
}
