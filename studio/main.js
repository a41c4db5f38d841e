// Sylvaxis Studio: the parameters in one plain object, mirrored in the
// address's fragment; every change grows the tree again in the engine's
// worker, and the tree on show stays until the next one is ready.
import { startGrower, isCancelled } from './grower.js';
import { createControls } from './controls.js';
import { createView } from './view3d.js';
import { presets } from './presets.js';
import { bytesToText, textToBytes } from './engine.js';
import { createMeshOptions } from './mesh-options.js';
import { createDownloads } from './downloads.js';
import { createViewTools } from './view-tools.js';
import { createParameterPictures } from './parameter-pictures.js';

const $ = (id) => document.getElementById(id);
const kFrameWidth = 320;
const kFrameHeight = 200;
// Progress and Cancel appear once a tree has grown this long.
const kProgressAfterMs = 250;
// A stale tree that has grown this long is cancelled rather than finished.
const kAbandonAfterMs = 300;

const grower = startGrower();
let reference = [];
let defaults = {};
// key -> value text, as the parameter file holds it: one character per byte
// (Latin-1), whatever the bytes are.
let values = {};
let controls = null;
let view = null;
let shown = null; // the tree on show: { parameterFile, scene, sceneName, glb, threeViews }
let meshOptions = null; // the mesh options panel (mesh-options.js)
let downloads = null;
let dragging = false;

function setState(state) {
  document.body.dataset.state = state;
}

function count(name) {
  document.body.dataset[name] = String(Number(document.body.dataset[name] ?? 0) + 1);
}

// --- The fragment: the values that differ from the defaults --------------

// A value's bytes in the fragment: each byte beyond ASCII as its own %XX,
// so that a byte that is not UTF-8 comes back as itself.
function fragmentValue(text) {
  return Array.from(text, (c) =>
    c.charCodeAt(0) < 0x80 ? encodeURIComponent(c) : `%${c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0')}`,
  ).join('');
}

function fragmentOf(current) {
  const pairs = reference
    .filter(({ key }) => current[key] !== defaults[key])
    .map(({ key }) => `${key}=${fragmentValue(current[key])}`);
  pairs.push(...meshOptions.fragmentPairs());
  return pairs.length ? `#${pairs.join('&')}` : '';
}

// The value's bytes, or null for a broken escape. A character written out
// (not escaped) beyond one byte stands for its UTF-8 bytes.
function valueOfFragment(text) {
  if (/%(?![0-9A-Fa-f]{2})/.test(text)) return null;
  const parts = text.split(/(%[0-9A-Fa-f]{2})/);
  return parts.map((part) => (part.startsWith('%') ? String.fromCharCode(parseInt(part.slice(1), 16))
    : bytesToText(textToBytes(part)))).join('');
}

function valuesOfFragment(hash) {
  const result = { ...defaults };
  for (const pair of hash.replace(/^#/, '').split('&')) {
    const at = pair.indexOf('=');
    if (at < 0) continue;
    const key = pair.slice(0, at);
    if (!(key in defaults)) continue;
    // A broken escape leaves that value at its default.
    result[key] = valueOfFragment(pair.slice(at + 1)) ?? result[key];
  }
  return result;
}

// A change becomes one step of the history; a drag of a slider is one step
// however many values it passes through.
function record(final) {
  const fragment = fragmentOf(values);
  if (fragment !== location.hash) {
    const address = `${location.pathname}${location.search}${fragment}`;
    if (dragging) history.replaceState(null, '', address);
    else history.pushState(null, '', address);
  }
  dragging = !final;
}

// --- Growing ---------------------------------------------------------------

let running = null; // { startedAt, abandon: the timer that gives it up }
let wanted = null; // { values, changedAt }

// A change behind a running tree gives that tree up once it has grown for
// kAbandonAfterMs, whether or not another change comes by then.
function regrow() {
  wanted = { values: { ...values }, changedAt: performance.now() };
  if (!running) {
    growNext();
  } else if (running.abandon === null) {
    const stale = running;
    const left = kAbandonAfterMs - (performance.now() - stale.startedAt);
    stale.abandon = setTimeout(() => {
      if (running === stale && wanted) grower.cancel();
    }, Math.max(0, left));
  }
}

async function growNext() {
  if (!wanted || running) return;
  const job = wanted;
  wanted = null;
  running = { startedAt: performance.now(), abandon: null };
  setState('growing');
  // What was said of the last values no longer holds for these.
  $('status').textContent = '';
  controls.clear();
  const progressTimer = setTimeout(() => ($('progress').hidden = false), kProgressAfterMs);
  try {
    const result = await grower.grow(job.values, (records) => {
      $('progress-text').textContent = `growing… ${records.toLocaleString('en')} records`;
    }, { words: meshOptions.words('glb'), inputs: meshOptions.inputs() });
    await showRun(result, job);
  } catch (error) {
    if (isCancelled(error)) {
      // A stale tree ended for a newer one says nothing; one the user ended does.
      if (!wanted) $('status').textContent = 'Cancelled: the tree on show is the last one grown.';
    } else {
      $('status').textContent = `The engine failed: ${error.message}`;
      console.error(error);
    }
  } finally {
    clearTimeout(progressTimer);
    clearTimeout(running.abandon);
    $('progress').hidden = true;
    $('progress-text').textContent = 'growing…';
    running = null;
    count('runs');
    setState(wanted ? 'growing' : 'idle');
    growNext();
  }
}

function drawFrame(rgba) {
  const context = $('frame').getContext('2d');
  context.putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.byteLength),
    kFrameWidth, kFrameHeight), 0, 0);
}

async function showRun(result, job) {
  $('console').textContent = result.console + result.report + (result.meshConsole ?? '');
  if (result.exitCode === 0 && result.scene && result.glb) {
    const viewStarted = performance.now();
    await view.show(result.glb);
    drawFrame(result.frame);
    document.body.dataset.viewMs = (performance.now() - viewStarted).toFixed(1);
    document.body.dataset.meshMs = result.meshMs.toFixed(1);
    controls.clear();
    shown = {
      parameterFile: result.parameterFile,
      scene: result.scene,
      sceneName: result.sceneName || 'tree.inc',
      glb: result.glb,
      threeViews: result.threeViews,
    };
    const ms = performance.now() - job.changedAt;
    document.body.dataset.pictureMs = ms.toFixed(1);
    document.body.dataset.growMs = result.growMs.toFixed(1);
    document.body.dataset.records = String(result.counts.branches + result.counts.leaves);
    $('counts').textContent =
      `${result.counts.branches.toLocaleString('en')} branch records, ` +
      `${result.counts.leaves.toLocaleString('en')} leaf records`;
    $('time').textContent = `grown in ${Math.round(result.growMs)} ms, on show ${Math.round(ms)} ms after the change`;
    $('status').textContent = '';
    downloads.enable();
    count('trees');
    return;
  }
  if (result.failedKey) controls.refuse(result.failedKey, result.message ?? '');
  else controls.clear();
  const what = result.exitCode === 0 ? 'The scene gave no .glb' : `Exit code ${result.exitCode}`;
  $('status').textContent = shown ? `${what}: the tree on show is the last one grown.` : `${what}.`;
}

// --- Changes ---------------------------------------------------------------

function change(key, typed, final) {
  const text = bytesToText(textToBytes(typed));
  if (values[key] === text && final) {
    record(true);
    return;
  }
  values = { ...values, [key]: text };
  record(final);
  regrow();
}

function apply(newValues) {
  values = { ...defaults, ...newValues };
  controls.set(values);
  dragging = false;
  record(true);
  regrow();
}

function newSeed() {
  const info = reference.find(({ key }) => key === 'random');
  const [word] = crypto.getRandomValues(new Uint32Array(1));
  const seed = info.min + (word % (info.max - info.min + 1));
  controls.set({ ...values, random: String(seed) });
  change('random', String(seed), true);
}

// --- Parameter files: opening, the presets, the one-click fix -----------------

const kClosingLine = '# The last line of a file is never applied: keep this comment last.';

// The file with CR LF line ends and, where a parameter stood on its last
// line, a closing comment line after it.
function fixedFile(bytes, { lineEnds, lastLineIsParameter }) {
  const fixed = [];
  bytes.forEach((byte, at) => {
    if (lineEnds === 'lf' && byte === 0x0a && bytes[at - 1] !== 0x0d) fixed.push(0x0d);
    fixed.push(byte);
  });
  if (lastLineIsParameter) {
    if (fixed.at(-1) !== 0x0a) fixed.push(0x0d, 0x0a);
    fixed.push(...new TextEncoder().encode(`${kClosingLine}\r\n`));
  }
  return Uint8Array.from(fixed);
}

function fixesOf(read) {
  const fixes = [];
  if (read.lineEnds === 'lf') fixes.push('convert the line ends to CR LF');
  if (read.lastLineIsParameter) fixes.push('add a closing comment line so that the last parameter applies');
  return fixes;
}

async function openFile(bytes, name) {
  let read;
  try {
    read = await grower.read(bytes);
  } catch (error) {
    $('status').textContent = isCancelled(error) ? `Reading ${name} was cancelled.` : error.message;
    return;
  }
  count('reads');
  const fixes = fixesOf(read);
  $('notice').hidden = read.console === '' && fixes.length === 0;
  $('notice-text').textContent = `${name}:\n${read.console}`;
  $('fix').hidden = fixes.length === 0;
  $('fix').textContent = `Fix: ${fixes.join(' and ')}`;
  $('fix').onclick = () => openFile(fixedFile(bytes, read), name);
  if (read.exitCode !== 0) {
    $('console').textContent = read.console;
    $('status').textContent = `${name} was refused (exit code ${read.exitCode}); the values stay as they were.`;
    return;
  }
  apply(read.values);
}

async function openPicked(file) {
  if (!file) return;
  openFile(new Uint8Array(await file.arrayBuffer()), file.name);
}

function setUpFiles() {
  $('open').addEventListener('click', () => $('file').click());
  $('file').addEventListener('change', () => {
    openPicked($('file').files[0]);
    $('file').value = '';
  });
  let depth = 0;
  document.addEventListener('dragenter', (event) => {
    event.preventDefault();
    depth += 1;
    $('drop').hidden = false;
  });
  document.addEventListener('dragleave', () => {
    depth = Math.max(0, depth - 1);
    if (depth === 0) $('drop').hidden = true;
  });
  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    depth = 0;
    $('drop').hidden = true;
    openPicked(event.dataTransfer.files[0]);
  });

  for (const preset of presets) {
    const option = document.createElement('option');
    option.value = preset.name;
    option.textContent = `${preset.name}: ${preset.description}`;
    $('preset').append(option);
  }
  $('preset').addEventListener('change', () => {
    const preset = presets.find(({ name }) => name === $('preset').value);
    if (!preset) {
      apply(defaults);
      return;
    }
    // The file's own bytes: presets.js holds each byte as one character.
    openFile(Uint8Array.from(preset.text, (c) => c.charCodeAt(0)), `${preset.name}.ini`);
  });
}

// --- Start ------------------------------------------------------------------

async function init() {
  view = createView($('view3d'));
  const info = await grower.info();
  reference = info.reference;
  defaults = Object.fromEntries(reference.map(({ key, default: text }) => [key, text]));
  $('version').textContent = info.version;
  controls = createControls($('parameters'), reference, { onChange: change, onNewSeed: newSeed });
  $('cancel').addEventListener('click', () => grower.cancel());
  setUpFiles();
  meshOptions = createMeshOptions($('mesh-options'), info.meshOptions, {
    onChange: () => {
      record(true);
      regrow();
    },
  });
  downloads = createDownloads({ shown: () => shown, grower, options: meshOptions, view });
  createViewTools($('view-tools'), view);
  createParameterPictures($('parameters'), reference, () => values);
  window.addEventListener('popstate', () => {
    meshOptions.setFromFragment(location.hash);
    values = valuesOfFragment(location.hash);
    controls.set(values);
    dragging = false;
    regrow();
  });
  meshOptions.setFromFragment(location.hash);
  values = valuesOfFragment(location.hash);
  controls.set(values);
  setState('idle');
  regrow();
}

init().catch((error) => {
  $('status').textContent = `Sylvaxis Studio could not start: ${error.message}`;
  console.error(error);
});
