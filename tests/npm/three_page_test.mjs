// The small three.js page of examples/library/three/ over the npm package
// as a user installs it: its node_modules (the package, and three's files)
// copied into a folder beside the page and taken through its import map, in
// Debian's Chromium, headless, with the network cut off. It grows the
// default tree in the browser, shows it with its levels as a THREE.LOD and
// swaying in the wind: a drawn frame is not empty, the next one differs, and
// the console has no error.
//   node --test three_page_test.mjs --tgz TGZ --npm STUDIO_NPM_DIR
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { decodePng, findChromium, launch, options, within } from '../studio/browser.mjs';
import { installPackage } from './installed.mjs';

if (!findChromium()) {
  console.log('SKIP: chromium is not installed (scripts/install-deps.sh test installs it)');
  process.exit(77);
}

const here = path.dirname(fileURLToPath(import.meta.url));
const top = path.resolve(here, '..', '..');
const args = options();
for (const key of ['tgz', 'npm']) args[key] = path.resolve(args[key]);
// three's files the page and sylvaxis/three import.
const kThree = [
  'package.json', 'LICENSE', 'build/three.module.js', 'build/three.core.js',
  'examples/jsm/controls/OrbitControls.js', 'examples/jsm/loaders/GLTFLoader.js',
  'examples/jsm/libs/meshopt_decoder.module.js',
  'examples/jsm/utils/BufferGeometryUtils.js', 'examples/jsm/utils/SkeletonUtils.js',
];
let folder = null;
let browser = null;

before(async () => {
  folder = installPackage(args.tgz, 'sylvaxis-three-page-');
  const site = path.join(folder, 'site');
  fs.mkdirSync(site);
  fs.cpSync(path.join(folder, 'node_modules', 'sylvaxis'), path.join(site, 'node_modules', 'sylvaxis'), { recursive: true });
  for (const file of kThree) {
    const target = path.join(site, 'node_modules', 'three', file);
    fs.mkdirSync(path.dirname(target), { recursive: true });
    fs.copyFileSync(path.join(args.npm, 'node_modules', 'three', file), target);
  }
  const page = fs.readFileSync(path.join(top, 'examples', 'library', 'three', 'index.html'), 'utf8');
  const map = page.match(/<script type="importmap">([\s\S]*?)<\/script>/)[1];
  const hash = crypto.createHash('sha256').update(map, 'utf8').digest('base64');
  fs.writeFileSync(path.join(site, 'index.html'), page.replace('IMPORT-MAP-HASH', `'sha256-${hash}'`));
  fs.copyFileSync(path.join(top, 'examples', 'library', 'three', 'tree.js'), path.join(site, 'tree.js'));
  browser = await launch({ site, npm: args.npm, width: 480, height: 480 });
});

after(async () => {
  await browser?.close();
  if (folder) fs.rmSync(folder, { recursive: true, force: true });
});

async function picture(page) {
  const url = await within(page.evaluate(() => document.querySelector('#view canvas').toDataURL('image/png')),
    'reading the canvas');
  return decodePng(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64')).rgba;
}

test('the page grows the default tree and shows it with levels and wind', async () => {
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  await within(page.goto(`${browser.url}index.html`, { waitUntil: 'load' }), 'loading the page');
  await within(page.waitForFunction(() => document.body.dataset.state !== 'loading', { timeout: 0 }),
    'the tree grown and shown');
  const stand = await page.evaluate(() => ({ ...document.body.dataset, status: document.getElementById('status').textContent }));
  assert.equal(stand.state, 'ready', `${stand.status}; ${problems.join('; ')}`);
  // The four levels of --lod, and nothing drawn below the last one's share.
  assert.deepEqual([stand.lods, stand.levels, stand.windless], ['1', '5', '0'], stand.status);

  await new Promise((wake) => setTimeout(wake, 300));
  const first = await picture(page);
  const sky = [first[0], first[1], first[2]];
  let drawn = 0;
  for (let i = 0; i < first.length; i += 4) {
    if (first[i] !== sky[0] || first[i + 1] !== sky[1] || first[i + 2] !== sky[2]) drawn += 1;
  }
  assert.ok(drawn > 1000, `only ${drawn} pixels of the frame are not the sky`);
  await new Promise((wake) => setTimeout(wake, 700));
  const later = await picture(page);
  let moved = 0;
  for (let i = 0; i < first.length; i += 4) {
    if (first[i] !== later[i] || first[i + 1] !== later[i + 1] || first[i + 2] !== later[i + 2]) moved += 1;
  }
  assert.ok(moved > 100, `the wind moved only ${moved} pixels in 0.7 s`);
  assert.deepEqual(problems, []);
  assert.deepEqual(browser.requestsBeyond, []);
  await page.close();
});
