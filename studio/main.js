// Sylvaxis Studio: the parameters in one plain object, mirrored in the
// address's fragment; every change grows the tree again in the engine's
// worker, and the tree on show stays until the next one is ready.
import { startGrower, isCancelled } from './grower.js';
import { createControls, keyOfLine, nameOf } from './controls.js';
import { createDesigns } from './designs.js';
import { createView } from './view3d.js';
import { presets } from './presets.js';
import { bytesToText, textToBytes } from './engine.js';
import { createMeshOptions } from './mesh-options.js';
import { createDownloads, save } from './downloads.js';
import { createViewTools } from './view-tools.js';
import { createParameterPictures } from './parameter-pictures.js';

const $ = (id) => document.getElementById(id);
const kFrameWidth = 320;
const kFrameHeight = 200;
// Progress and Cancel appear once a tree has grown this long.
const kProgressAfterMs = 250;
// A stale tree that has grown this long is cancelled rather than finished.
const kAbandonAfterMs = 300;
// Steps of the page's own history that undo can go back through.
const kMostUndoSteps = 200;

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
// The page's own history of values, for its undo and redo buttons: every
// step of the values, however it came (a field, a file, a preset, Back).
let past = [];
let future = [];
let stepFrom = null; // the values before the step in progress (a drag)
// The other design of a comparison: { name, values }, or null.
let beside = null;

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

function sameValues(a, b) {
  return reference.every(({ key }) => a[key] === b[key]);
}

// A step from `before` to the values now, in the page's own history.
function remember(before) {
  if (sameValues(before, values)) return;
  past.push(before);
  if (past.length > kMostUndoSteps) past.shift();
  future = [];
  showUndo();
}

function showUndo() {
  $('undo').disabled = past.length === 0;
  $('redo').disabled = future.length === 0;
}

// A change becomes one step of the history; a drag of a slider is one step
// however many values it passes through. `before`: the values before it.
function record(final, before) {
  if (!dragging) stepFrom = before;
  if (final && stepFrom) {
    remember(stepFrom);
    stepFrom = null;
  }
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
let wanted = null; // { values, changedAt, changed: the keys the user changed for it }

// A change behind a running tree gives that tree up once it has grown for
// kAbandonAfterMs, whether or not another change comes by then. `key`: the
// field the user changed, if the change was one field's.
function regrow(key = null) {
  const changed = new Set(wanted?.changed);
  if (key) changed.add(key);
  else changed.clear();
  wanted = { values: { ...values }, changedAt: performance.now(), changed };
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
    controls.mark(warningsOf(result.console));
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
  const culprit = culpritOf(result, job);
  const notes = warningsOf(result.console);
  if (culprit) {
    const message = result.message ?? result.report.trim();
    notes.set(culprit, { refused: true, lines: [...(notes.get(culprit)?.lines ?? []), message] });
  }
  controls.mark(notes);
  const what = result.exitCode === 0 ? 'The scene gave no .glb' : `Exit code ${result.exitCode}`;
  const why = culprit ? `${nameOf(culprit)} (${culprit}) was refused (${notes.get(culprit).lines.at(-1)})` : '';
  const stays = shown ? 'the tree on show is the last one grown' : '';
  $('status').textContent = `${what}: ${[why, stays].filter(Boolean).join('; ') || 'no tree'}.`;
}

// The reader's warnings (its "sylvaxis: " lines), each beside the field it
// is about: key -> { refused: false, lines }.
function warningsOf(consoleText) {
  const notes = new Map();
  for (const line of consoleText.split('\n')) {
    if (!line.startsWith('sylvaxis: ')) continue;
    const key = keyOfLine(line, controls.keys);
    if (!key) continue;
    if (!notes.has(key)) notes.set(key, { refused: false, lines: [] });
    notes.get(key).lines.push(line);
  }
  return notes;
}

// The field a refusal is shown beside: the one the user changed where the
// program's words name it or its value was not read as written (a check
// names both ends of a range, stoplength=0.9 is named as "startlength must
// be greater than stoplength"); a runtime error after one field's change,
// that field; otherwise the field the engine names.
function culpritOf(result, job) {
  if (result.exitCode === 0) return null;
  const changed = [...job.changed];
  if (result.failedKey) {
    const named = new Set((result.message ?? '').split(/[^A-Za-z0-9]+/).filter((word) => controls.keys.has(word)));
    const warned = warningsOf(result.console);
    return changed.findLast((key) => named.has(key) || warned.has(key)) ?? result.failedKey;
  }
  return result.exitCode >= 2 && changed.length === 1 && result.report.trim() ? changed[0] : null;
}

// --- Changes ---------------------------------------------------------------

function change(key, typed, final) {
  const text = bytesToText(textToBytes(typed));
  const before = values;
  if (values[key] === text && final) {
    record(true, before);
    return;
  }
  values = { ...values, [key]: text };
  record(final, before);
  regrow(key);
}

function apply(newValues) {
  const before = values;
  values = { ...defaults, ...newValues };
  controls.set(values);
  dragging = false;
  record(true, before);
  regrow();
}

// Undo and redo walk the page's own history; each is a new step of the
// address, so that Back after an undo returns to where the user was.
function undoOrRedo(from, to) {
  if (from.length === 0) return;
  to.push(values);
  values = from.pop();
  controls.set(values);
  dragging = false;
  stepFrom = null;
  record(true, null);
  showUndo();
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

// --- Designs and A/B ------------------------------------------------------------

// The reader's answer for a picked file's bytes: its values, or null with
// the reason in the page's status and its warnings in the notice.
async function readDesignFile(file) {
  let read;
  try {
    read = await grower.read(new Uint8Array(await file.arrayBuffer()));
  } catch (error) {
    $('status').textContent = isCancelled(error) ? `Reading ${file.name} was cancelled.` : error.message;
    return null;
  }
  if (read.console !== '') {
    $('notice').hidden = false;
    $('notice-text').textContent = `${file.name}:\n${read.console}`;
    $('fix').hidden = true;
  }
  if (read.exitCode !== 0) {
    $('status').textContent = `${file.name} was refused (exit code ${read.exitCode}); it is not kept.`;
    return null;
  }
  return { ...defaults, ...read.values };
}

async function exportDesign(design) {
  let written;
  try {
    written = await grower.write({ ...defaults, ...design.values });
  } catch (error) {
    $('status').textContent = isCancelled(error) ? `Writing ${design.name} was cancelled.` : error.message;
    return;
  }
  if (!written.bytes) {
    $('status').textContent = `${design.name} cannot be written: ${nameOf(written.refusedKey)} (${written.refusedKey}): ${written.message}`;
    return;
  }
  save(new Blob([written.bytes], { type: 'text/plain' }), `${design.name.replace(/[/\\]/g, '_')}.ini`);
}

// The design beside the one on show: grown once, in the same worker; it
// stays while the design on show changes, until A/B is ended.
async function compareWith(design) {
  beside = { name: design.name, values: { ...defaults, ...design.values } };
  const mine = beside;
  document.body.dataset.compare = 'growing';
  $('compare').hidden = false;
  $('compare-text').textContent = `A (left): the design on show · B (right): ${design.name}, growing…`;
  // A cancel of the design on show's tree ends every job of the worker,
  // this one too: it is asked for again in the fresh worker.
  let result = null;
  for (let tries = 0; !result; tries++) {
    try {
      result = await grower.grow(beside.values);
    } catch (error) {
      if (beside !== mine) return;
      if (!isCancelled(error) || tries >= 2) result = { exitCode: -1, console: isCancelled(error) ? 'cancelled' : error.message };
    }
  }
  if (beside !== mine) return;
  if (result.exitCode !== 0 || !result.glb) {
    $('compare-text').textContent = `B (${design.name}) grew no tree: ${result.message ?? result.console.trim().split('\n').at(-1)}`;
    document.body.dataset.compare = 'failed';
    return;
  }
  await view.showBeside(result.glb);
  $('compare-text').textContent = `A (left): the design on show · B (right): ${design.name}`;
  document.body.dataset.compare = 'shown';
}

async function endCompare() {
  beside = null;
  $('compare').hidden = true;
  delete document.body.dataset.compare;
  await view.showBeside(null);
}

function setUpDesigns() {
  $('compare-end').addEventListener('click', endCompare);
  createDesigns($('designs'), {
    current: () => values,
    open: (design) => apply(design.values),
    exportFile: exportDesign,
    read: readDesignFile,
    compare: compareWith,
    say: (text) => ($('status').textContent = text),
  }).catch((error) => {
    $('status').textContent = `The designs could not be read: ${error.message}`;
    console.error(error);
  });
}

// --- Start ------------------------------------------------------------------

async function init() {
  view = createView($('view3d'), {
    onCameraMoved: (moved) => $('frame-tree').classList.toggle('wanted', moved),
  });
  view.canvas.setAttribute('aria-describedby', 'view3d-about');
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
  setUpDesigns();
  showUndo();
  $('undo').addEventListener('click', () => undoOrRedo(past, future));
  $('redo').addEventListener('click', () => undoOrRedo(future, past));
  $('frame-tree').addEventListener('click', () => view.frame());
  window.addEventListener('popstate', () => {
    meshOptions.setFromFragment(location.hash);
    const before = values;
    values = valuesOfFragment(location.hash);
    remember(before);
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
