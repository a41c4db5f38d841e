// Sylvaxis Studio in a real browser: Debian's Chromium, headless, driven by
// puppeteer-core, the site served as make studio serves it and the network
// cut off beyond it. What the page downloads is held against what the
// native programs of this build write from the downloaded parameter file.
//   node --test tests/studio/page_test.mjs --site DIR --npm DIR --sylvaxis EXE --mesh EXE [--screenshot PNG]
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import {
  afterRun, counters, decodePng, findChromium, firstDifference, framePixels, growNative, launch, nativeGlb,
  options, waitForRuns, within,
} from './browser.mjs';

if (!findChromium()) {
  console.log('SKIP: chromium is not installed (scripts/install-deps.sh test installs it)');
  process.exit(77);
}

const args = options();
for (const key of ['site', 'npm', 'sylvaxis', 'mesh', 'screenshot', 'phone-screenshot']) if (args[key]) args[key] = path.resolve(args[key]);
const top = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
let studio = null;

before(async () => {
  studio = await launch({ site: args.site, npm: args.npm });
});

after(async () => {
  await studio?.close();
});

// Each test's pages are closed after it, however it ended, so that no tree
// of a failed test goes on growing in the next one's time.
const pages = [];
afterEach(async () => {
  for (const page of pages.splice(0)) await page.close().catch(() => {});
});

// A page of the Studio with its first tree on show, and what went wrong on it.
async function openStudio(fragment = '') {
  const page = await studio.newPage();
  pages.push(page);
  const problems = [];
  const watch = (target, where) => {
    target.on('console', (message) => {
      if (message.type() === 'error') problems.push(`${where} console error: ${message.text()}`);
    });
  };
  watch(page, 'page');
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`failed request: ${request.url()} ${request.failure()?.errorText}`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  page.on('workercreated', (worker) => watch(worker, 'worker'));
  await within(page.goto(`${studio.url}${fragment}`, { waitUntil: 'load' }), 'loading the page');
  await waitForRuns(page, 1, 'the first tree');
  return { page, problems };
}

// The page's parameter file, scene and .glb, and the native programs' files
// from that parameter file: equal byte for byte, and the frame pixel for pixel.
async function checkAgainstNative(page, label) {
  const { name: iniName, bytes: parameterFile } = await studio.download(page, '#download-parameters');
  const { name: sceneName, bytes: scene } = await studio.download(page, '#download-scene');
  const { bytes: glb } = await studio.download(page, '#download-glb');
  assert.match(iniName, /\.ini$/, `${label}: the parameter file's name`);
  const dir = path.join(studio.scratch, 'native', label);
  const native = growNative(args.sylvaxis, parameterFile, dir);
  assert.equal(native.exitCode, 0, `${label}: native sylvaxis on the page's parameter file: ${native.stderr}`);
  const nativeName = fs.readdirSync(dir).find((file) => !['tree.ini', 'snapshot.png', 'temp1.$$$', 'temp2.$$$'].includes(file));
  assert.equal(sceneName, nativeName, `${label}: the scene file's name`);
  const nativeScene = fs.readFileSync(path.join(dir, nativeName));
  assert.equal(firstDifference(scene, nativeScene), -1,
    `${label}: the page's scene differs from native sylvaxis's at byte ${firstDifference(scene, nativeScene)}`);
  const nativeMesh = nativeGlb(args.mesh, path.join(dir, nativeName));
  assert.equal(firstDifference(glb, nativeMesh), -1,
    `${label}: the page's .glb differs from native sylvaxis-mesh's at byte ${firstDifference(glb, nativeMesh)}`);
  const snapshot = decodePng(fs.readFileSync(path.join(dir, 'snapshot.png')));
  const frame = await framePixels(page);
  assert.equal(snapshot.width * snapshot.height * 4, frame.length, `${label}: the frame's size`);
  const pixel = firstDifference(frame, snapshot.rgba);
  assert.equal(pixel, -1, `${label}: the frame differs from the native snapshot at pixel ` +
    `(${(pixel >> 2) % snapshot.width}, ${Math.floor((pixel >> 2) / snapshot.width)})`);
  return { parameterFile, scene };
}

// Reproducible draws: a small generator with a fixed seed.
function generator(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    real: (low, high, decimals) => (low + next() * (high - low)).toFixed(decimals),
    whole: (low, high) => low + Math.floor(next() * (high - low + 1)),
    pick: (list) => list[Math.floor(next() * list.length)],
  };
}

// A parameter file of random values, in the reader's various number forms,
// drawn again until the tree is small enough to check quickly. Some leave
// keys out; each ends with a comment line.
function randomParameterFile(draw, index) {
  for (;;) {
    const start = Number(draw.real(0.15, 0.8, 3));
    const stop = Number(draw.real(0.015, 0.09, 3));
    const minfactor = Number(draw.real(1.15, 1.8, 2));
    const maxfactor = minfactor + Number(draw.real(0.02, 0.6, 2));
    const branches = draw.whole(1, 5);
    const depth = Math.log(start / stop) / Math.log((minfactor + maxfactor) / 2);
    const segments = branches === 1 ? depth : (branches ** (depth + 1) - 1) / (branches - 1);
    if (!(segments < 20000 && start > stop)) continue;
    const maxangle = Number(draw.real(20, 170, 1));
    const seed = draw.whole(-2147483648, 2147483647);
    const colours = ['Brown', 'Tan', 'DarkBrown', 'Sienna', 'Green', 'ForestGreen', 'LimeGreen', 'Khaki'];
    const lines = [
      `# Random tree ${index}`,
      `file=random${index}.inc`,
      `name=Random${index}`,
      `startlength=${draw.pick([String(start), `${start * 10}e-1`])}`,
      `stoplength=${String(stop).replace(/^0\./, '.')}`,
      `thickness=${draw.real(0.3, 3, 1)}`,
      `maxfactor=${maxfactor.toFixed(2)}`,
      `minfactor=${minfactor.toFixed(2)}`,
      `branches=${branches}`,
      `random=${draw.pick([String(seed), seed >= 0 ? `$${seed.toString(16).toUpperCase()}` : String(seed)])}`,
      `maxangle=${maxangle}`,
      `minangle=${draw.real(0, maxangle * 0.45, 1)}`,
      `leafobject=${draw.pick(['sylvaxisleaf', 'sylvaxisleaf', 'BroadLeaf'])}`,
      `branchtexture=pigment { color ${draw.pick(colours)} }`,
      `leaftexture=pigment { color ${draw.pick(colours)} }`,
    ];
    // The lines after the tree's size (seed, angles, leaf, textures) may be left out.
    const kept = lines.filter((line, at) => at < 9 || draw.whole(0, 9) > 0);
    return `${[...kept, '# The last line of a file is never applied.'].join('\r\n')}\r\n`;
  }
}

async function openByPicker(page, file, what) {
  const input = await page.$('#file');
  await afterRun(page, what, () => input.uploadFile(file));
}

// Drops the file's bytes on the page as a file dragged from the desktop.
async function openByDrop(page, file, what) {
  const bytes = [...fs.readFileSync(file)];
  await afterRun(page, what, () => page.evaluate((name, data) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(data)], name));
    for (const type of ['dragenter', 'dragover', 'drop']) {
      document.getElementById('view3d').dispatchEvent(
        new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }
  }, path.basename(file), bytes));
}

test('the page loads with no console error and no failed request, asking nothing beyond the site', async () => {
  const { page, problems } = await openStudio();
  const { trees } = await counters(page);
  assert.equal(trees, 1, 'the default tree is on show');
  const version = await page.$eval('#version', (node) => node.textContent);
  assert.match(version, /Sylvaxis/);
  const fields = await page.$$eval('.parameter', (rows) => rows.map((row) => row.dataset.key));
  assert.ok(fields.includes('startlength') && fields.includes('leaftexture'), `the controls: ${fields}`);
  assert.deepEqual(problems, []);
  assert.deepEqual(studio.requestsBeyond, []);

  // The browser itself reaches nothing beyond this machine, even where no
  // page refuses the request.
  const blank = await studio.browser.newPage();
  pages.push(blank);
  const reached = await blank.evaluate(() =>
    fetch('http://example.com/', { mode: 'no-cors' }).then(() => 'reached', (error) => error.name));
  assert.equal(reached, 'TypeError', 'a request beyond the local server fails');
});

test("the default tree, every preset and random files: the page's files are the native programs'", async (t) => {
  const { page, problems } = await openStudio();
  await checkAgainstNative(page, 'default');

  const presets = await page.$$eval('#preset option', (list) => list.map((option) => option.value).filter(Boolean));
  const examples = fs.readdirSync(path.join(top, 'examples')).filter((name) => name.endsWith('.ini'));
  assert.deepEqual(presets.sort(), examples.map((name) => name.replace(/\.ini$/, '')).sort(), 'the preset menu');
  for (const preset of presets) {
    await afterRun(page, `the preset ${preset}`, () => page.select('#preset', preset));
    const { parameterFile } = await checkAgainstNative(page, `preset-${preset}`);
    // The preset's own values reach the parameter file.
    const file = fs.readFileSync(path.join(top, 'examples', `${preset}.ini`), 'latin1');
    for (const line of file.split('\r\n').slice(0, -1).filter((text) => /^[a-z]+=/.test(text))) {
      assert.ok(parameterFile.toString('latin1').includes(`\r\n${line}\r\n`), `${preset}: ${line}`);
    }
  }

  // Random files: half opened through the file picker, half given in the address.
  const draw = generator(20261225);
  const dir = path.join(studio.scratch, 'random');
  fs.mkdirSync(dir);
  let grown = 0;
  let refused = 0;
  for (let index = 1; grown < 20; index++) {
    assert.ok(index <= 40, 'too many random files were refused to grow 20 trees');
    const text = randomParameterFile(draw, index);
    const file = path.join(dir, `random${index}.ini`);
    fs.writeFileSync(file, text, 'latin1');
    const native = growNative(args.sylvaxis, text, path.join(dir, `native${index}`));
    const { trees } = await counters(page);
    if (index % 2) {
      await openByPicker(page, file, `random file ${index} by the picker`);
    } else {
      const fragment = text.split('\r\n').filter((line) => /^[a-z]+=/.test(line))
        .map((line) => line.replace(/=(.*)$/, (_, value) => `=${encodeURIComponent(value)}`)).join('&');
      await afterRun(page, `random file ${index} in the address`, () =>
        page.evaluate((hash) => { location.hash = hash; }, fragment));
    }
    const now = await counters(page);
    if (native.exitCode !== 0) {
      assert.equal(now.trees, trees, `random ${index}: native refused it (${native.stderr.trim()}), the page grew it`);
      refused++;
      continue;
    }
    assert.equal(now.trees, trees + 1, `random ${index}: the page grew no tree: ${await page.$eval('#console', (n) => n.textContent)}`);
    const { parameterFile } = await checkAgainstNative(page, `random${index}`);
    // Each value of the file, picked or in the address, reaches the page's parameter file as it was written.
    for (const line of text.split('\r\n').filter((entry) => /^[a-z]+=/.test(entry))) {
      assert.ok(parameterFile.toString('latin1').includes(`\r\n${line}\r\n`), `random ${index}: ${line}`);
    }
    grown++;
  }
  t.diagnostic(`${presets.length} presets; ${grown} random trees grown and ${refused} refused, as natively`);
  assert.deepEqual(problems, []);
});

test('a slider or a new seed grows another tree, and back brings the last one again', async () => {
  const { page, problems } = await openStudio();
  const first = await framePixels(page);
  // A drag across the slider: many values on the way, one step of the history.
  const slider = await page.$('.parameter[data-key="startlength"] .slider');
  const box = await slider.boundingBox();
  const y = box.y + box.height / 2;
  const x = box.x + box.width * 0.154;
  await afterRun(page, 'the tree after dragging the slider', async () => {
    await page.mouse.move(x, y);
    await page.mouse.down();
    for (let step = 1; step <= 8; step++) await page.mouse.move(x + step * 6, y);
    await page.mouse.up();
  });
  await waitForRuns(page, (await counters(page)).runs, "the drag's last tree");
  const text = await page.$eval('.parameter[data-key="startlength"] .value', (node) => node.value);
  assert.notEqual(text, '0.35', 'the field follows the slider');
  assert.equal(await page.$eval('.parameter[data-key="startlength"] .slider', (node) => node.value), String(Number(text)));
  assert.equal(await page.evaluate(() => location.hash), `#startlength=${text}`);
  assert.ok(!(await framePixels(page)).equals(first), 'the tree changed');

  await afterRun(page, 'the tree after going back', () => page.evaluate(() => history.back()));
  assert.equal(await page.$eval('.parameter[data-key="startlength"] .value', (node) => node.value), '0.35');
  assert.ok((await framePixels(page)).equals(first), 'back shows the first tree again');

  // "new seed" rolls the seed, within its slider's range, and grows its tree.
  await afterRun(page, 'the tree of a new seed', () => page.click('.new-seed'));
  const seed = await page.$eval('.parameter[data-key="random"] .value', (node) => node.value);
  assert.match(seed, /^[0-9]+$/);
  assert.notEqual(seed, '301275');
  assert.equal(await page.evaluate(() => location.hash), `#random=${seed}`);
  assert.ok(!(await framePixels(page)).equals(first), 'the new seed grew another tree');
  assert.deepEqual(problems, []);
});

test("an invalid value shows the program's message or report, and the tree stays", async () => {
  const cases = [
    // A failed check: the message beside the field it names.
    { key: 'stoplength', value: '0.5', exitCode: 1 },
    // A number beyond the six-byte range: the runtime error report.
    { key: 'startlength', value: '1e39', exitCode: 205 },
  ];
  for (const { key, value, exitCode } of cases) {
    const { page, problems } = await openStudio();
    const first = await framePixels(page);
    const { trees } = await counters(page);
    const field = await page.$(`.parameter[data-key="${key}"] .value`);
    const before = await field.evaluate((node) => node.value);
    await afterRun(page, `${key}=${value}`, async () => {
      await field.click({ clickCount: 3 });
      await field.type(value);
      await page.keyboard.press('Tab');
    });
    // The parameter file on offer is still the tree on show's; the same file
    // with the new value is refused by the native program too.
    const { bytes: parameterFile } = await studio.download(page, '#download-parameters');
    const shownFile = parameterFile.toString('latin1');
    assert.ok(shownFile.includes(`\r\n${key}=${before}\r\n`), `${key}: the file on offer is the tree on show's`);
    const native = growNative(args.sylvaxis, shownFile.replace(`\r\n${key}=${before}\r\n`, `\r\n${key}=${value}\r\n`),
      path.join(studio.scratch, `refused-${key}`));
    assert.equal(native.exitCode, exitCode, `${key}=${value}: native exit code`);
    const consoleText = await page.$eval('#console', (node) => node.textContent);
    assert.match(await page.$eval('#status', (node) => node.textContent), new RegExp(`^Exit code ${exitCode}:`));
    if (exitCode === 1) {
      const message = await page.$eval('.parameter.refused .message', (node) => node.textContent);
      assert.ok(message.length > 0 && native.stderr.includes(message), `the message "${message}" is the program's: ${native.stderr}`);
      assert.ok(consoleText.includes(message), 'and the console shows it');
    } else {
      assert.ok(native.stdout.length > 0 && consoleText.includes(native.stdout.trim()),
        `the console shows the report "${native.stdout.trim()}": ${consoleText}`);
    }
    assert.equal((await counters(page)).trees, trees);
    assert.ok((await framePixels(page)).equals(first), `${key}=${value}: the tree stays`);
    assert.deepEqual(problems, []);
    await page.close();
  }
});

test('an endless tree is cancelled and the page goes on working', async () => {
  const { page, problems } = await openStudio();
  const first = await framePixels(page);
  const { runs, trees } = await counters(page);
  await page.evaluate(() => {
    location.hash = 'minfactor=1.001&maxfactor=4&branches=2&stoplength=1e-10';
  });
  await within(page.waitForFunction(() => /[0-9] records/.test(document.getElementById('progress-text').textContent)
    && !document.getElementById('progress').hidden, { timeout: 0 }), 'the endless tree\'s progress');
  // The page shares memory with its worker, and the grow is given up
  // inside it: no new worker is loaded for the trees after it.
  assert.ok(await page.evaluate(() => crossOriginIsolated), 'the page is not cross-origin isolated');
  const workers = () => page.evaluate(() => performance.getEntriesByType('resource')
    .filter((entry) => entry.name.endsWith('/worker.js')).length);
  const workersBefore = await workers();
  await page.click('#cancel');
  await waitForRuns(page, runs + 1, 'the end of the cancelled tree');
  assert.match(await page.$eval('#status', (node) => node.textContent), /Cancelled/);
  assert.equal((await counters(page)).trees, trees);
  assert.ok((await framePixels(page)).equals(first), 'the tree stays');
  await afterRun(page, 'a tree after the cancel', () => page.evaluate(() => { location.hash = 'branches=4'; }));
  assert.equal((await counters(page)).trees, trees + 1, 'the next tree grows');
  assert.equal(await workers(), workersBefore, 'the cancel loaded another worker');
  assert.deepEqual(problems, []);
});

test('a parameter file with LF line ends or a parameter on its last line, picked or dropped, is fixed in one click', async () => {
  const { page, problems } = await openStudio();
  const dir = path.join(studio.scratch, 'fix');
  fs.mkdirSync(dir);
  const cases = [
    { name: 'lf.ini', open: openByDrop, text: '# LF\nstartlength=0.3\nbranches=4\n# end\n',
      // One long line of comment: nothing applies until the fix.
      read: { startlength: '0.35', branches: '3' }, expect: { startlength: '0.3', branches: '4' } },
    { name: 'last.ini', open: openByPicker, text: '# last\r\nstartlength=0.3\r\nbranches=4',
      // The last line is never applied.
      read: { startlength: '0.3', branches: '3' }, expect: { startlength: '0.3', branches: '4' } },
  ];
  const field = (key) => page.$eval(`.parameter[data-key="${key}"] .value`, (node) => node.value);
  for (const { name, open, text, read, expect } of cases) {
    const file = path.join(dir, name);
    fs.writeFileSync(file, text, 'latin1');
    await open(page, file, `opening ${name}`);
    for (const [key, value] of Object.entries(read)) assert.equal(await field(key), value, `${name} as read: ${key}`);
    const notice = await page.$eval('#notice-text', (node) => node.textContent);
    assert.match(notice, /sylvaxis: /, `${name}: the reader's warning is shown`);
    assert.ok(!(await page.$eval('#fix', (node) => node.hidden)), `${name}: a fix is offered`);
    await afterRun(page, `the tree of ${name} fixed`, () => page.click('#fix'));
    for (const [key, value] of Object.entries(expect)) assert.equal(await field(key), value, `${name} fixed: ${key}`);
    assert.ok(await page.$eval('#fix', (node) => node.hidden), `${name}: nothing more to fix`);
    await checkAgainstNative(page, `fixed-${name}`);
  }
  assert.deepEqual(problems, []);
});

test('the 3-D view shows the tree in its bark and leaf colours, and downloads as a PNG', async () => {
  const { page, problems } = await openStudio();
  const view = await page.$('#view3d');
  const shot = decodePng(Buffer.from(await view.screenshot({ type: 'png' })));
  // Bark (the default Brown) and leaves (Green) where the tree stands, in
  // the middle of the view; sky and ground only at its sides.
  const kinds = (x0, x1) => {
    let bark = 0;
    let leaf = 0;
    for (let y = 0; y < shot.height; y++) {
      for (let x = Math.floor(x0 * shot.width); x < Math.floor(x1 * shot.width); x++) {
        const [r, g, b] = shot.rgba.subarray((y * shot.width + x) * 4);
        if (r > g + 35 && r > b + 35) bark++;
        if (g > r + 35 && g > b + 35) leaf++;
      }
    }
    return { bark, leaf };
  };
  const middle = kinds(0.3, 0.7);
  assert.ok(middle.bark > 200 && middle.leaf > 200, `bark and leaf pixels in the middle: ${JSON.stringify(middle)}`);
  const sides = [kinds(0, 0.08), kinds(0.92, 1)];
  for (const side of sides) assert.ok(side.bark + side.leaf < 20, `nothing of the tree at the sides: ${JSON.stringify(sides)}`);

  const { name, bytes } = await studio.download(page, '#download-png');
  assert.match(name, /\.png$/);
  const png = decodePng(bytes);
  const size = await page.$eval('#view3d canvas', (canvas) => [canvas.width, canvas.height]);
  assert.deepEqual([png.width, png.height], size, 'the PNG is the 3-D view');
  if (args.screenshot) {
    fs.writeFileSync(args.screenshot, await page.screenshot({ type: 'png' }));
  }
  assert.deepEqual(problems, []);
});

test('a value with &, % or a byte beyond ASCII stays as it is: from a Latin-1 file, after a reload, a shared link and Back', async () => {
  const { page, problems } = await openStudio();
  const values = {
    name: 'Oak&Ash',
    branchtexture: 'pigment { color Brown transmit 50% }',
    leaftexture: 'pigment { color Green } /* Bl\xe4tter */',
  };
  const file = path.join(studio.scratch, 'latin1.ini');
  const lines = Object.entries(values).map(([key, value]) => `${key}=${value}`);
  fs.writeFileSync(file, `# Latin-1\r\n${lines.join('\r\n')}\r\n#\r\n`, 'latin1');
  await openByPicker(page, file, 'the Latin-1 file');
  const fields = (on) => on.$$eval('.parameter', (rows) =>
    Object.fromEntries(rows.map((row) => [row.dataset.key, row.querySelector('.value').value])));
  const expectValues = async (on, what) => {
    const shown = await fields(on);
    for (const [key, value] of Object.entries(values)) assert.equal(shown[key], value, `${what}: ${key}`);
  };
  await expectValues(page, 'opened');
  const { parameterFile } = await checkAgainstNative(page, 'latin1');
  for (const line of lines) assert.ok(parameterFile.toString('latin1').includes(`\r\n${line}\r\n`), `the file holds ${line}`);

  await within(page.reload({ waitUntil: 'load' }), 'reloading the page');
  await waitForRuns(page, 1, 'the reloaded tree');
  await expectValues(page, 'reloaded');
  const { bytes: again } = await studio.download(page, '#download-parameters');
  assert.ok(again.equals(parameterFile), 'the reloaded page writes the same parameter file');

  const hash = await page.evaluate(() => location.hash);
  const shared = await openStudio(hash);
  await expectValues(shared.page, 'a shared link');

  // Its tab in front again: a page behind another one waits on no frame.
  await shared.page.close();
  await page.bringToFront();
  await afterRun(page, 'another tree', () => page.evaluate(() => { location.hash = 'branches=4'; }));
  await afterRun(page, 'the tree after going back', () => page.evaluate(() => history.back()));
  await expectValues(page, 'back');
  assert.deepEqual([...problems, ...shared.problems], []);
});

test('a value holding a control byte is refused beside its field and never reaches the parameter file', async () => {
  const { page, problems } = await openStudio();
  const { bytes: before } = await studio.download(page, '#download-parameters');
  const { trees } = await counters(page);
  const tab = path.join(studio.scratch, 'tab.ini');
  fs.writeFileSync(tab, 'name=Oak\tAsh\r\n#\r\n', 'latin1');
  const cases = [
    ['a shared link with CR LF', 'startlength', /control byte 13 \(CR\)/,
      () => page.evaluate(() => { location.hash = 'startlength=0.35%0D%0Afile%3D~/.profile'; })],
    ['a shared link with Ctrl-Z', 'name', /control byte 26 \(Ctrl-Z\)/,
      () => page.evaluate(() => { location.hash = 'name=Oak%1A'; })],
    ['a file with a TAB', 'name', /control byte 9 \(TAB\)/, () => page.$('#file').then((input) => input.uploadFile(tab))],
  ];
  for (const [what, key, message, action] of cases) {
    await afterRun(page, what, action);
    const refused = await page.$$eval('.parameter.refused', (rows) =>
      rows.map((row) => [row.dataset.key, row.querySelector('.message').textContent]));
    assert.equal(refused.length, 1, `${what}: one field refused: ${JSON.stringify(refused)}`);
    assert.equal(refused[0][0], key, what);
    assert.match(refused[0][1], message, what);
    assert.equal((await counters(page)).trees, trees, `${what}: no tree grown`);
    const { bytes } = await studio.download(page, '#download-parameters');
    assert.ok(bytes.equals(before), `${what}: the parameter file on offer is the tree on show's`);
  }
  assert.deepEqual(problems, []);
});

test('a change behind an endless tree gives it up by itself after 0.3 s', async () => {
  const { page, problems } = await openStudio();
  const { runs, trees } = await counters(page);
  // The next change comes well within 0.3 s of the endless tree, and no other after it.
  await page.evaluate(() => new Promise((done) => {
    location.hash = 'minfactor=1.001&maxfactor=4&branches=2&stoplength=1e-10';
    setTimeout(() => { location.hash = 'branches=4'; done(); }, 50);
  }));
  await waitForRuns(page, runs + 2, 'the tree of the change behind the endless one');
  assert.equal((await counters(page)).trees, trees + 1, 'the change behind the endless tree grew');
  assert.equal(await page.$eval('.parameter[data-key="branches"] .value', (node) => node.value), '4');
  assert.equal(await page.$eval('#status', (node) => node.textContent), '', 'a stale tree given up says nothing');
  assert.deepEqual(problems, []);
});

test('a scene named tree.glb gives its .glb too', async () => {
  const { page, problems } = await openStudio('#file=tree.glb');
  assert.equal((await counters(page)).trees, 1, await page.$eval('#status', (node) => node.textContent));
  await checkAgainstNative(page, 'scene-named-glb');
  assert.deepEqual(problems, []);
});

// sylvaxis-mesh's files for the words, natively, in a folder of their own:
// every file it wrote, by name.
function nativeMesh(scene, words, stem, format, dir) {
  const out = path.join(dir, `${format}-out`);
  fs.mkdirSync(out, { recursive: true });
  const run = spawnSync(args.mesh, [...words, scene, path.join(out, `${stem}.${format}`)],
    { stdio: ['ignore', 'pipe', 'pipe'], timeout: 20000 });
  assert.equal(run.status, 0, `native sylvaxis-mesh ${words.join(' ')} .${format}: ${run.error?.message ?? run.stderr}`);
  return Object.fromEntries(fs.readdirSync(out).map((name) => [name, fs.readFileSync(path.join(out, name))]));
}

test("with mesh options from a shared link, every download is the native tools' bytes", async () => {
  const words = ['--leaf=card', '--sides=5', '--lod', '--wind'];
  const { page, problems } = await openStudio(`#stoplength=0.06&file=oak.inc&${words.join('&')}`);
  // The panel shows the link's options.
  assert.ok(await page.$eval('#mesh-option-lod', (node) => node.checked), '--lod is ticked');
  assert.equal(await page.$eval('#mesh-option-sides', (node) => node.value), '5');
  assert.equal(await page.$eval('#mesh-option-leaf', (node) => node.value), 'card');
  const { bytes: parameterFile } = await studio.download(page, '#download-parameters');
  const dir = path.join(studio.scratch, 'native', 'mesh-options');
  const native = growNative(args.sylvaxis, parameterFile, dir);
  assert.equal(native.exitCode, 0, native.stderr);
  const scene = path.join(dir, 'oak.inc');
  const { bytes: pageScene } = await studio.download(page, '#download-scene');
  assert.equal(firstDifference(pageScene, fs.readFileSync(scene)), -1, 'the scene');
  const { name: viewsName, bytes: views } = await studio.download(page, '#download-three-views');
  assert.match(viewsName, /\.png$/);
  assert.equal(firstDifference(views, fs.readFileSync(path.join(dir, 'snapshot.png'))), -1,
    'the three-view PNG is the native snapshot');
  // Each format with the options that are for it, in the table's order.
  const forFormat = { glb: words, gltf: words, obj: ['--leaf=card', '--sides=5', '--lod'], inc: ['--leaf=card', '--sides=5'] };
  const { bytes: glb } = await studio.download(page, '#download-glb');
  assert.equal(firstDifference(glb, nativeMesh(scene, forFormat.glb, 'oak', 'glb', dir)['oak.glb']), -1, 'the .glb');
  const { bytes: gltf } = await studio.download(page, '#download-gltf');
  assert.equal(firstDifference(gltf, nativeMesh(scene, forFormat.gltf, 'oak', 'gltf', dir)['oak.gltf']), -1, 'the .gltf');
  const { bytes: inc } = await studio.download(page, '#download-inc');
  assert.equal(firstDifference(inc, nativeMesh(scene, forFormat.inc, 'oak', 'inc', dir)['oak.inc']), -1, 'the mesh2 include');
  const { name: zipName, bytes: zip } = await studio.download(page, '#download-obj');
  assert.match(zipName, /\.zip$/);
  const { unzipSync } = createRequire(path.join(args.npm, 'node_modules', 'x.js'))('fflate');
  const members = unzipSync(new Uint8Array(zip));
  const nativeObj = nativeMesh(scene, forFormat.obj, 'oak', 'obj', dir);
  assert.deepEqual(Object.keys(members).sort(), Object.keys(nativeObj).sort(), 'the .zip holds the native files');
  for (const [name, bytes] of Object.entries(nativeObj)) {
    assert.equal(firstDifference(members[name], bytes), -1, `the .zip's ${name}`);
  }
  assert.match(await page.$eval('#status', (node) => node.textContent), /without --wind/, 'the .obj says what it left out');

  // The level switch shows one level at a time; the wind moves the picture
  // and stops when turned off.
  const view = await page.$('#view3d');
  const shot = async () => Buffer.from(await view.screenshot({ type: 'png' }));
  const levels = await page.$$eval('#view-level option', (nodes) => nodes.map((node) => node.textContent));
  assert.deepEqual(levels.map((text) => text.replace(/ .*/, '')), ['0', '1', '2', '3'], `the levels: ${levels}`);
  const still = await shot();
  await page.select('#view-level', '2');
  assert.notEqual(firstDifference(await shot(), still), -1, 'level 2 looks other than level 0');
  await page.select('#view-level', '0');
  assert.equal(firstDifference(await shot(), still), -1, 'level 0 again');
  await page.click('#view-wind');
  const first = await shot();
  await new Promise((wake) => setTimeout(wake, 400));
  assert.notEqual(firstDifference(await shot(), first), -1, 'the wind moves the tree');
  await page.click('#view-wind');
  await new Promise((wake) => setTimeout(wake, 100));
  const calm = await shot();
  await new Promise((wake) => setTimeout(wake, 300));
  assert.equal(firstDifference(await shot(), calm), -1, 'without wind the tree stands still');
  assert.deepEqual(problems, []);
});

test('a change of a mesh option grows the .glb again and stands in the link; back undoes it', async () => {
  const { page, problems } = await openStudio('#stoplength=0.06');
  await page.click('#mesh-panel summary');
  const runs = (await counters(page)).runs;
  await page.select('#mesh-option-leaf', 'cross');
  await waitForRuns(page, runs + 1, 'the tree with --leaf=cross');
  assert.match(await page.evaluate(() => location.hash), /&--leaf=cross$/);
  const { bytes: parameterFile } = await studio.download(page, '#download-parameters');
  const dir = path.join(studio.scratch, 'native', 'mesh-cross');
  assert.equal(growNative(args.sylvaxis, parameterFile, dir).exitCode, 0);
  const { bytes: glb } = await studio.download(page, '#download-glb');
  assert.equal(firstDifference(glb, nativeGlb(args.mesh, path.join(dir, 'treedefl.inc'), ['--leaf=cross'])), -1);
  await afterRun(page, 'back', () => page.goBack());
  assert.equal(await page.$eval('#mesh-option-leaf', (node) => node.value), 'ellipsoid');
  assert.deepEqual(problems, []);
});

test('what a parameter does: three pictures grown in a worker of their own', async () => {
  const { page, problems } = await openStudio();
  const before = await counters(page);
  await page.click('.parameter[data-key="stoplength"] .what-it-does');
  await within(page.waitForSelector('.parameter[data-key="stoplength"] .pictures[data-done]', { timeout: 0 }),
    'the three pictures of stoplength');
  const pictures = await page.$$eval('.parameter[data-key="stoplength"] .pictures figure', (figures) =>
    figures.map((figure) => {
      const canvas = figure.querySelector('canvas');
      const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let lit = 0;
      for (let i = 0; i < pixels.length; i += 4) if (pixels[i] + pixels[i + 1] + pixels[i + 2] > 0) lit++;
      return { caption: figure.querySelector('figcaption').textContent, lit };
    }));
  assert.equal(pictures.length, 3);
  assert.match(pictures[1].caption, /^stoplength=0\.03 \(now\): \d/);
  // The current value's picture is the tree on show's frame.
  assert.ok(pictures[1].lit > 100, `the tree now is drawn: ${JSON.stringify(pictures)}`);
  for (const { caption, lit } of [pictures[0], pictures[2]]) {
    assert.ok(lit > 0 || /s to grow|Error|exit code/.test(caption), `a picture or why not: ${caption}`);
  }
  assert.equal((await counters(page)).runs, before.runs, 'the tree on show was not grown again');
  assert.deepEqual(problems, []);
});

// --- The view, the fields, the designs and the phone layout --------------------

// The 3-D view's pixels as the page shows them.
// The focus ring is drawn over the picture's edge: the view is left first.
async function viewShot(page) {
  await page.evaluate(() => document.activeElement?.blur());
  const view = await page.$('#view3d');
  return decodePng(Buffer.from(await view.screenshot({ type: 'png' })));
}

// A pixel of a tree, not of the sky (light blue) or the ground (a grey,
// lit bluish, its shadows too): warm like bark, or green like leaves.
function isTreePixel(r, g, b) {
  return r - b > 16 || (g - b > 12 && g - r > 8);
}

// The tree's pixels within `band` pixels of the view's edge.
function treePixelsOnEdge({ width, height, rgba }, band = 2) {
  let found = 0;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (x >= band && x < width - band && y >= band && y < height - band) continue;
      const at = (y * width + x) * 4;
      if (isTreePixel(rgba[at], rgba[at + 1], rgba[at + 2])) found++;
    }
  }
  return found;
}

test('the view frames each new tree until the camera is moved, frames it again on request, and turns by keys', async () => {
  const { page, problems } = await openStudio();
  await afterRun(page, 'the preset upright', () => page.select('#preset', 'upright'));
  assert.equal(treePixelsOnEdge(await viewShot(page)), 0, 'the upright tree is framed whole');

  // Keys on the focused view turn and zoom it; a zoom far in cuts the tree off.
  const before = await viewShot(page);
  await page.focus('#view3d canvas');
  await page.keyboard.press('ArrowLeft');
  assert.ok(!(await viewShot(page)).rgba.equals(before.rgba), 'an arrow turns the view');
  await page.focus('#view3d canvas');
  for (let i = 0; i < 8; i++) await page.keyboard.press('+');
  assert.ok(treePixelsOnEdge(await viewShot(page)) > 0, 'zoomed in, the tree reaches the edge');
  assert.ok(await page.$eval('#frame-tree', (node) => node.classList.contains('wanted')), 'the frame button is on offer');

  // A camera the user moved stays for the next tree; the button frames again.
  await afterRun(page, 'a larger tree', () => page.evaluate(() => { location.hash = 'maxangle=45&minangle=12&startlength=0.6'; }));
  assert.ok(treePixelsOnEdge(await viewShot(page)) > 0, 'the moved camera stays where the user put it');
  await page.click('#frame-tree');
  assert.equal(treePixelsOnEdge(await viewShot(page)), 0, 'framed again, the tree is whole');
  await afterRun(page, 'the preset upright again', () => page.select('#preset', 'upright'));
  assert.equal(treePixelsOnEdge(await viewShot(page)), 0, 'and the next tree is framed too');
  assert.deepEqual(problems, []);
});

test('fields are named, described, follow what is typed, and say beside themselves what the reader said', async () => {
  const { page, problems } = await openStudio();
  const attributes = await page.evaluate(() => {
    const describedBy = (node) => (node.getAttribute('aria-describedby') ?? '').split(' ').filter(Boolean)
      .map((id) => document.getElementById(id)?.textContent ?? `(no element ${id})`).join(' | ');
    return {
      alerts: document.querySelectorAll('[role=alert]').length,
      live: [...document.querySelectorAll('[role=status], [role=alert], [aria-live]')].map((node) => node.id),
      canvases: [...document.querySelectorAll('canvas')].map((node) =>
        [node.getAttribute('role'), node.getAttribute('aria-label'), describedBy(node), node.tabIndex]),
      startlength: ['.value', '.slider'].map((what) => {
        const node = document.querySelector(`.parameter[data-key="startlength"] ${what}`);
        return [node.getAttribute('aria-label') ?? node.labels[0]?.textContent, describedBy(node)];
      }),
      undescribed: [...document.querySelectorAll('.parameter .value, .parameter .slider')]
        .filter((node) => describedBy(node) === '').map((node) => node.id || node.className),
    };
  });
  assert.equal(attributes.alerts, 0, 'no alert regions');
  assert.deepEqual(attributes.live, ['status'], 'one live region, the status');
  assert.equal(attributes.canvases.length, 2);
  for (const [role, label, description] of attributes.canvases) {
    assert.equal(role, 'img');
    assert.ok(label && description, `each canvas is labelled and described: ${attributes.canvases}`);
  }
  assert.equal(attributes.canvases.find(([, label]) => /3-D/.test(label))[3], 0, 'the 3-D view takes the focus');
  for (const [name, description] of attributes.startlength) {
    assert.match(name, /^Trunk length \(startlength\)/);
    assert.match(description, /length of the trunk.*default 0\.35.*greater than stoplength/);
  }
  assert.deepEqual(attributes.undescribed, []);

  // A typed value moves its slider as it is typed, in the reader's forms;
  // each is typed back as it was, and nothing is changed.
  const typeInto = (key, text) => page.$eval(`.parameter[data-key="${key}"] .value`, (node, value) => {
    const was = node.value;
    node.value = value;
    node.dispatchEvent(new Event('input', { bubbles: true }));
    return was;
  }, text);
  const slider = (key) => page.$eval(`.parameter[data-key="${key}"] .slider`, (node) => node.value);
  for (const [key, typed, position] of [['startlength', '0.8', '0.8'], ['random', '$1F', '31'], ['thickness', '2.5e0', '2.5']]) {
    const was = await typeInto(key, typed);
    assert.equal(await slider(key), position, `${key}=${typed}`);
    await typeInto(key, was);
    assert.equal(await slider(key), String(Number(was)), `${key} typed back`);
  }

  // What the program said, beside the field the user changed; undo takes it back.
  const cases = [
    { key: 'stoplength', typed: '0.9', refused: true, says: ['Error: startlength must be greater than stoplength'] },
    { key: 'startlength', typed: 'abc', refused: true,
      says: ['sylvaxis: params.ini: startlength="abc" is not a number, so startlength is 0', 'Error: startlength must be greater than stoplength'] },
    { key: 'random', typed: 'abc', refused: false, says: ['sylvaxis: params.ini: random="abc" is not a number, so random is 0'] },
  ];
  for (const { key, typed, refused, says } of cases) {
    const { trees } = await counters(page);
    const field = await page.$(`.parameter[data-key="${key}"] .value`);
    await afterRun(page, `${key}=${typed}`, async () => {
      await field.click({ clickCount: 3 });
      await field.type(typed);
      await page.keyboard.press('Tab');
    });
    const marked = await page.$$eval('.parameter', (rows) => rows.filter((row) => row.querySelector('[aria-invalid="true"]'))
      .map((row) => {
        const value = row.querySelector('.value');
        const first = value.getAttribute('aria-describedby').split(' ')[0];
        return { key: row.dataset.key, classes: row.className, message: document.getElementById(first).textContent };
      }));
    assert.deepEqual(marked.map((entry) => entry.key), [key], `${key}=${typed}: only the field changed is marked`);
    assert.equal(marked[0].message, says.join('\n'), `${key}=${typed}: the reader's own words, tied to the field`);
    assert.match(marked[0].classes, refused ? /refused/ : /warned/);
    assert.equal((await counters(page)).trees, trees + (refused ? 0 : 1), `${key}=${typed}: grown or not`);
    if (refused) assert.match(await page.$eval('#status', (node) => node.textContent), new RegExp(`\\(${key}\\) was refused`));
    await afterRun(page, `undoing ${key}=${typed}`, () => page.click('#undo'));
    assert.equal(await page.$$eval('[aria-invalid="true"]', (nodes) => nodes.length), 0, `undone, nothing is marked`);
  }
  assert.deepEqual(problems, []);
});

test('undo and redo walk the page\'s own history of values, and Back still works', async () => {
  const { page, problems } = await openStudio();
  const field = (key) => page.$eval(`.parameter[data-key="${key}"] .value`, (node) => node.value);
  const disabled = () => page.evaluate(() => ['undo', 'redo'].map((id) => document.getElementById(id).disabled));
  assert.deepEqual(await disabled(), [true, true], 'nothing to undo or redo at first');
  for (const [key, value] of [['startlength', '0.5'], ['branches', '4']]) {
    const text = await page.$(`.parameter[data-key="${key}"] .value`);
    await afterRun(page, `${key}=${value}`, async () => {
      await text.click({ clickCount: 3 });
      await text.type(value);
      await page.keyboard.press('Tab');
    });
  }
  const steps = [
    ['#undo', '0.5', '3', '#startlength=0.5', [false, false]],
    ['#undo', '0.35', '3', '', [true, false]],
    ['#redo', '0.5', '3', '#startlength=0.5', [false, false]],
    ['#redo', '0.5', '4', '#startlength=0.5&branches=4', [false, true]],
  ];
  for (const [button, startlength, branches, hash, buttons] of steps) {
    await afterRun(page, button, () => page.click(button));
    assert.deepEqual([await field('startlength'), await field('branches'), await page.evaluate(() => location.hash)],
      [startlength, branches, hash], `after ${button}`);
    assert.deepEqual(await disabled(), buttons, `the buttons after ${button}`);
  }
  // The browser's Back goes to the address before the last redo.
  await afterRun(page, 'Back', () => page.evaluate(() => history.back()));
  assert.deepEqual([await field('startlength'), await field('branches')], ['0.5', '3']);
  assert.deepEqual(problems, []);
});

test('designs are kept across a reload, renamed, exported and imported as parameter files, deleted, and compared A/B', async () => {
  const { page, problems } = await openStudio('#startlength=0.5&leaftexture=pigment%20%7B%20color%20Blue%20%7D');
  const names = () => page.$$eval('#design-list li[data-name]', (items) => items.map((item) => item.dataset.name));
  const inRow = (name, text) => page.evaluateHandle((design, label) =>
    [...document.querySelector(`#design-list li[data-name="${design}"]`).querySelectorAll('button')]
      .find((node) => node.textContent === label), name, text);
  const listed = (list, what) => within(page.waitForFunction((expected) =>
    JSON.stringify([...document.querySelectorAll('#design-list li[data-name]')].map((item) => item.dataset.name)) === expected,
  { timeout: 0 }, JSON.stringify(list)), what);

  await page.type('#design-name', 'blue');
  await page.click('#design-save');
  await listed(['blue'], 'the saved design listed');
  const { bytes: onShow } = await studio.download(page, '#download-parameters');

  // After a reload of the default tree, the design is there and opens.
  await within(page.goto(studio.url, { waitUntil: 'load' }), 'loading the page again');
  await waitForRuns(page, 1, 'the tree after the reload');
  await listed(['blue'], 'the design after a reload');
  await afterRun(page, 'opening the design', async () => (await inRow('blue', 'Open')).click());
  assert.equal(await page.$eval('.parameter[data-key="startlength"] .value', (node) => node.value), '0.5');
  assert.ok((await studio.download(page, '#download-parameters')).bytes.equals(onShow), 'the design grows the same file');

  // Renamed; exported as the engine writes it; imported back under a free name.
  await (await inRow('blue', 'Rename')).click();
  await page.$eval('.design-rename', (node) => { node.value = ''; });
  await page.type('.design-rename', 'blue oak');
  await page.keyboard.press('Enter');
  await listed(['blue oak'], 'the renamed design');
  const exported = await studio.download(page, '#design-list li[data-name="blue oak"] button[title^="Download"]');
  assert.equal(exported.name, 'blue oak.ini');
  assert.ok(exported.bytes.equals(onShow), 'the exported file is the one the page downloads');
  const file = path.join(studio.scratch, 'blue oak.ini');
  fs.writeFileSync(file, exported.bytes);
  await (await page.$('#design-file')).uploadFile(file);
  await listed(['blue oak', 'blue oak (2)'], 'the imported design');

  // Two designs side by side: the one on show (green leaves) on the left,
  // the other (blue leaves) on the right.
  await afterRun(page, 'the default design', () => page.evaluate(() => { location.hash = ''; }));
  await (await inRow('blue oak (2)', 'A/B')).click();
  await within(page.waitForFunction(() => document.body.dataset.compare === 'shown', { timeout: 0 }), 'the A/B view');
  let shot = await viewShot(page);
  const count = (x0, x1, test) => {
    let found = 0;
    for (let y = 0; y < shot.height; y++) {
      for (let x = Math.floor(x0 * shot.width); x < Math.floor(x1 * shot.width); x++) {
        const at = (y * shot.width + x) * 4;
        if (test(shot.rgba[at], shot.rgba[at + 1], shot.rgba[at + 2])) found++;
      }
    }
    return found;
  };
  const green = (r, g, b) => g > r + 35 && g > b + 35;
  const blue = (r, g, b) => b > r + 80 && b > g + 80;
  const halves = { green: [count(0, 0.5, green), count(0.5, 1, green)], blue: [count(0, 0.5, blue), count(0.5, 1, blue)] };
  assert.ok(halves.green[0] > 100 && halves.green[1] < 20 && halves.blue[1] > 100 && halves.blue[0] < 20,
    `A's green leaves on the left, B's blue ones on the right: ${JSON.stringify(halves)}`);
  assert.equal(treePixelsOnEdge(shot), 0, 'both trees are framed');
  await page.click('#compare-end');
  shot = await viewShot(page);
  assert.ok(count(0, 1, blue) < 20 && count(0, 1, green) > 100, 'A/B ended: the design on show alone');

  // Deleting asks once more first.
  await (await inRow('blue oak', 'Delete')).click();
  assert.deepEqual(await names(), ['blue oak', 'blue oak (2)'], 'the first click only asks');
  await (await inRow('blue oak', 'Delete it?')).click();
  await listed(['blue oak (2)'], 'the design deleted');
  assert.deepEqual(problems, []);
});

test('on a phone the 3-D view comes first at full width, nothing is wider than the screen, and a touch turns the tree', async () => {
  const page = await studio.newPage();
  pages.push(page);
  await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 1 });
  await within(page.goto(studio.url, { waitUntil: 'load' }), 'loading the page');
  await waitForRuns(page, 1, 'the first tree');
  const layout = await page.evaluate(() => {
    const box = (node) => node.getBoundingClientRect();
    const wide = [...document.querySelectorAll('body *')].filter((node) => {
      const rect = box(node);
      return rect.width > 0 && (rect.right > 390.5 || rect.left < -0.5);
    }).map((node) => `${node.tagName}#${node.id}.${node.className} ${Math.round(box(node).left)}..${Math.round(box(node).right)}`);
    const view = box(document.getElementById('view3d'));
    const console = document.getElementById('console');
    return {
      scrollWidth: document.documentElement.scrollWidth,
      wide,
      view: [view.left, view.top, view.width, view.height],
      viewBeforeParameters: view.bottom <= box(document.getElementById('parameters')).top,
      console: [getComputedStyle(console).whiteSpace, console.clientWidth],
    };
  });
  assert.ok(layout.scrollWidth <= 390, `the page is ${layout.scrollWidth} px wide`);
  assert.deepEqual(layout.wide, [], 'no element beyond the screen');
  const [left, top, width, height] = layout.view;
  assert.ok(left === 0 && width === 390 && height > 200 && top + height <= 844, `the 3-D view on screen: ${layout.view}`);
  assert.ok(layout.viewBeforeParameters, 'the 3-D view before the parameters');
  assert.ok(layout.console[0] === 'pre-wrap' && layout.console[1] > 300, `the console wraps at the screen's width: ${layout.console}`);

  const before = await viewShot(page);
  await page.touchscreen.touchStart(150, top + height / 2);
  for (let step = 1; step <= 6; step++) await page.touchscreen.touchMove(150 + step * 15, top + height / 2);
  await page.touchscreen.touchEnd();
  assert.ok(!(await viewShot(page)).rgba.equals(before.rgba), 'a drag of a finger turns the tree');
  if (args['phone-screenshot']) {
    await page.click('#frame-tree');
    fs.writeFileSync(args['phone-screenshot'], await page.screenshot({ type: 'png' }));
  }
});
