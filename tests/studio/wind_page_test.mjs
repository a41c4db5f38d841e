// The wind page (examples/wind/) in a real browser: Debian's Chromium,
// headless, driven by puppeteer-core, the site assembled as make wind
// assembles it and served with the network cut off beyond it. The tree of a
// sylvaxis-mesh --wind .glb sways, from its COLOR_0 alone (or its _WIND attribute): its picture
// changes over time with the wind on and stays the same with it off.
//   node --test tests/studio/wind_page_test.mjs --npm DIR --sylvaxis EXE --mesh EXE
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { decodePng, findChromium, growNative, launch, nativeGlb, options, within } from './browser.mjs';
import { assembleWindPage } from '../../scripts/wind-page.mjs';

if (!findChromium()) {
  console.log('SKIP: chromium is not installed (scripts/install-deps.sh test installs it)');
  process.exit(77);
}

const args = options();
for (const key of ['npm', 'sylvaxis', 'mesh']) args[key] = path.resolve(args[key]);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'sylvaxis-wind-'));
const site = path.join(work, 'site');
let browser = null;

before(async () => {
  const grown = growNative(args.sylvaxis, '# The default tree.\r\n', path.join(work, 'tree'));
  assert.equal(grown.exitCode, 0, grown.stderr);
  const scene = path.join(work, 'tree', 'treedefl.inc');
  nativeGlb(args.mesh, scene, ['--wind'], path.join(work, 'wind.glb'));
  assembleWindPage(site, args.npm, path.join(work, 'wind.glb'));
  // The same tree without wind data, which the page says it cannot sway,
  // and with its wind data as an attribute of its own.
  nativeGlb(args.mesh, scene, [], path.join(site, 'plain.glb'));
  nativeGlb(args.mesh, scene, ['--wind-attribute=_WIND'], path.join(site, 'own.glb'));
  browser = await launch({ site, npm: args.npm, width: 480, height: 480 });
});

after(async () => {
  await browser?.close();
  fs.rmSync(work, { recursive: true, force: true });
});

async function openPage(query, state) {
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  // Anything the page's content security policy refuses is a problem too.
  await page.evaluateOnNewDocument(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      console.error(`content security policy: ${event.violatedDirective} refused ${event.blockedURI}`);
    });
  });
  await within(page.goto(`${browser.url}index.html${query}`, { waitUntil: 'load' }), 'loading the page');
  const policy = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (meta) => meta.content).catch(() => '');
  if (!/default-src 'self'/.test(policy)) problems.push(`the page has no content security policy: "${policy}"`);
  await within(page.waitForFunction((s) => document.body.dataset.state === s, { timeout: 0 }, state),
    `the page's state ${state}`).catch(async (error) => {
    const stand = await page.evaluate(() => `${document.body.dataset.state}: ${document.getElementById('status').textContent}`);
    throw new Error(`${error.message}; the page: ${stand}; ${problems.join('; ')}`);
  });
  return { page, problems };
}

// The pixels of the page's canvas as they stand (the page keeps its
// drawing buffer), without the panel over it.
async function picture(page) {
  const url = await within(page.evaluate(() => document.querySelector('#view canvas').toDataURL('image/png')),
    'reading the canvas');
  return decodePng(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64')).rgba;
}

function pixelsApart(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; i += 4) {
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) n += 1;
  }
  return n;
}

const pause = (ms) => new Promise((wake) => setTimeout(wake, ms));

// The wind page's picture at rest, for the next test.
let atRest = null;

test('the tree sways with the wind on and stands still with it off', async () => {
  const { page, problems } = await openPage('', 'ready');
  await pause(300);
  const first = await picture(page);
  await pause(700);
  const later = await picture(page);
  const moved = pixelsApart(first, later);
  assert.ok(moved > 200, `with the wind on, only ${moved} pixels changed in 0.7 s`);

  await page.click('#wind');
  await pause(300); // a frame or more at rest
  atRest = await picture(page);
  await pause(700);
  const stillLater = await picture(page);
  assert.equal(pixelsApart(atRest, stillLater), 0, 'with the wind off the picture changed');
  assert.deepEqual(problems, []);
  assert.deepEqual(browser.requestsBeyond, []);
  await page.close();
});

// The wind data under an attribute of its own sways the tree as well.
test('the tree sways from its _WIND attribute', async () => {
  const { page, problems } = await openPage('?model=own.glb', 'ready');
  await pause(300);
  const first = await picture(page);
  await pause(700);
  const moved = pixelsApart(first, await picture(page));
  assert.ok(moved > 200, `with the wind on, only ${moved} pixels changed in 0.7 s`);
  assert.deepEqual(problems, []);
  await page.close();
});

// At rest the tree is the mesh as it is, and its wind data is no colour:
// the same picture as the tree without wind data, which the page says it
// cannot sway.
test('at rest the tree is drawn as without wind data', async () => {
  assert.ok(atRest, 'the first test took no picture at rest');
  const { page, problems } = await openPage('?model=plain.glb', 'windless');
  const status = await page.evaluate(() => document.getElementById('status').textContent);
  assert.match(status, /without wind data/);
  await pause(300);
  const plain = await picture(page);
  assert.equal(pixelsApart(atRest, plain), 0, 'the tree at rest differs from the plain mesh');
  assert.deepEqual(problems, []);
  await page.close();
});
