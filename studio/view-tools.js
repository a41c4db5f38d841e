// The 3-D view's level switch and wind toggle, over the view's model hook:
// a .glb of --lod holds the levels as NAME_LOD0 to NAME_LOD3 (the impostor),
// shown one at a time; a .glb of --wind sways, from its own wind data, while
// the toggle is on (the sway of the package's sylvaxis/three, as the wind
// page has it).
import { addWind, windUniforms } from 'sylvaxis/three';

const kLevelName = /_LOD(\d+)$/;

export function createViewTools(container, view) {
  const uniforms = windUniforms();
  let levels = []; // the level nodes of the model on show, by level
  let level = 0;
  let hasWind = false;
  let blowing = false;
  let frameRequest = 0;
  let last = 0;

  const levelLabel = document.createElement('label');
  levelLabel.textContent = 'Level of detail ';
  const levelSelect = document.createElement('select');
  levelSelect.id = 'view-level';
  levelLabel.append(levelSelect);
  const windLabel = document.createElement('label');
  const windBox = document.createElement('input');
  windBox.type = 'checkbox';
  windBox.id = 'view-wind';
  windLabel.append(windBox, ' Wind');
  container.append(levelLabel, windLabel);

  function showLevel() {
    levels.forEach((node, k) => (node.visible = k === level));
    view.render();
  }

  function animate(now) {
    frameRequest = 0;
    if (!blowing || !hasWind) return;
    uniforms.uTime.value += last ? Math.min(0.1, (now - last) / 1000) : 0;
    last = now;
    view.render();
    frameRequest = requestAnimationFrame(animate);
  }

  function setBlowing() {
    blowing = windBox.checked && hasWind;
    uniforms.uStrength.value = blowing ? 1 : 0;
    document.body.dataset.wind = blowing ? 'on' : 'off';
    last = 0;
    if (blowing && !frameRequest) frameRequest = requestAnimationFrame(animate);
    view.render();
  }

  levelSelect.addEventListener('change', () => {
    level = Number(levelSelect.value);
    showLevel();
  });
  windBox.addEventListener('change', setBlowing);

  // Each new model: its levels, the one chosen kept where it has it, and its
  // wind data.
  view.addModelHook((model, box) => {
    levels = [];
    model.traverse((node) => {
      const match = node.name.match(kLevelName);
      if (match) levels[Number(match[1])] = node;
    });
    levels = levels.filter(Boolean);
    levelSelect.replaceChildren(...levels.map((node, k) => new Option(`${k} (${node.name})`, String(k))));
    levelLabel.hidden = levels.length === 0;
    level = Math.min(level, Math.max(0, levels.length - 1));
    levelSelect.value = String(level);
    levels.forEach((node, k) => (node.visible = k === level));
    hasWind = addWind(model, uniforms) === 0 && model.getObjectByProperty('isMesh', true) !== undefined;
    uniforms.uHeight.value = box.isEmpty() ? 1 : box.max.y - box.min.y;
    windBox.disabled = !hasWind;
    windLabel.title = hasWind ? 'sway the tree in the wind' : 'the tree has no wind data: turn on --wind';
    setBlowing();
  });
  return {};
}
