// What the Studio's browser tests and its benchmark share: the site served
// as make studio serves it, Debian's Chromium driven headless with the
// network cut off beyond this machine, downloads, waits that end within
// seconds of a hang saying what hung, PNG pixels, and the native programs.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { serveSite } from '../../scripts/serve-studio.mjs';

// How long any one wait may take before the test says what hung.
export const kHangMs = 20000;

// The arguments of a test or benchmark: --name value pairs.
export function options(argv = process.argv.slice(2)) {
  const result = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith('--') || i + 1 >= argv.length) throw new Error(`unexpected argument ${argv[i]}`);
    result[argv[i].slice(2)] = argv[i + 1];
  }
  return result;
}

// The promise, or a rejection saying what did not happen within ms.
export function within(promise, what, ms = kHangMs) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`hung: ${what} did not happen within ${ms / 1000} s`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// Debian's chromium on PATH, or CHROMIUM.
export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, name);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
      } catch {
        // not here
      }
    }
  }
  return null;
}

// Starts the server and the browser. Every address beyond the server is
// refused twice over: no name resolves but localhost's, and every other
// request goes to a proxy that is not there. Returns
// { browser, url, downloads, requestsBeyond, close() }.
export async function launch({ site, npm, width = 1440, height = 900 }) {
  const require = createRequire(path.join(npm, 'node_modules', 'x.js'));
  const puppeteer = require('puppeteer-core');
  const chromium = findChromium();
  if (!chromium) throw new Error('chromium is not installed (scripts/install-deps.sh test installs it)');
  const server = await serveSite(site, 0);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'sylvaxis-studio-'));
  const downloads = path.join(scratch, 'downloads');
  fs.mkdirSync(downloads);
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1',
    '--proxy-server=http://127.0.0.1:9', '--proxy-bypass-list=127.0.0.1;localhost',
    `--window-size=${width},${height}`,
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await within(puppeteer.launch({
    executablePath: chromium,
    headless: true,
    userDataDir: path.join(scratch, 'profile'),
    args,
    defaultViewport: { width, height },
    protocolTimeout: kHangMs,
  }), 'starting chromium');

  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', {
    behavior: 'allowAndName', downloadPath: downloads, eventsEnabled: true,
  });
  const finished = new Map(); // guid -> { state, name }
  const names = new Map();
  const waiters = new Set();
  session.on('Browser.downloadWillBegin', ({ guid, suggestedFilename }) => names.set(guid, suggestedFilename));
  session.on('Browser.downloadProgress', ({ guid, state }) => {
    if (state === 'inProgress') return;
    finished.set(guid, { state, name: names.get(guid) });
    for (const waiter of waiters) waiter();
  });

  const requestsBeyond = [];
  return {
    browser,
    url: `${origin}/`,
    origin,
    requestsBeyond,

    // A new page that records every request beyond the server (which the
    // browser refuses). The requests are watched, not intercepted: a paused
    // request of the engine's worker was now and then never let go, on a
    // busy machine, and the page hung loading.
    async newPage() {
      const page = await browser.newPage();
      page.setDefaultTimeout(kHangMs);
      page.on('request', (request) => {
        const url = request.url();
        if (!url.startsWith(`${origin}/`) && !url.startsWith('data:') && !url.startsWith('blob:')) {
          requestsBeyond.push(url);
        }
      });
      return page;
    },

    // Clicks the button and resolves with { name, bytes } of the download it
    // starts. A click that starts no download within a few seconds (on a
    // busy machine the browser now and then lets one go by) is given again;
    // a download that has begun is only waited for, so none is taken twice.
    async download(page, selector) {
      const begunBefore = new Set(names.keys());
      const finishedBefore = new Set(finished.keys());
      const begun = () => [...names.keys()].some((guid) => !begunBefore.has(guid));
      const done = new Promise((resolve) => {
        const check = () => {
          for (const [guid, entry] of finished) {
            if (finishedBefore.has(guid)) continue;
            waiters.delete(check);
            resolve({ guid, ...entry });
            return;
          }
        };
        waiters.add(check);
      });
      const started = Date.now();
      for (let clicks = 0; clicks < 3 && !begun(); ++clicks) {
        await page.click(selector);
        const clickedAt = Date.now();
        while (!begun() && Date.now() - clickedAt < kHangMs / 4) {
          await new Promise((wake) => setTimeout(wake, 50));
        }
      }
      const left = Math.max(1000, kHangMs - (Date.now() - started));
      const { guid, state, name } = await within(done, `the download of ${selector}`, left);
      if (state !== 'completed') throw new Error(`the download of ${selector} ended ${state}`);
      const file = path.join(downloads, guid);
      const bytes = fs.readFileSync(file);
      fs.rmSync(file);
      return { name, bytes };
    },

    scratch,

    async close() {
      await browser.close().catch(() => {});
      await new Promise((resolve) => server.close(resolve));
      fs.rmSync(scratch, { recursive: true, force: true });
    },
  };
}

// Waits until the page has finished `runs` runs (grown trees and refusals
// alike) and grows nothing more.
export async function waitForRuns(page, runs, what) {
  try {
    await within(page.waitForFunction(
      (n) => Number(document.body.dataset.runs ?? 0) >= n && document.body.dataset.state === 'idle',
      { timeout: 0 }, runs), what);
  } catch (error) {
    // Say where the page stood, so that a hang says what it waited on.
    const stand = await within(page.evaluate(() => JSON.stringify({
      ...document.body.dataset,
      status: document.getElementById('status')?.textContent,
      progress: document.getElementById('progress-text')?.textContent,
    })), 'reading the page', 5000).catch(() => 'not readable');
    throw new Error(`${error.message}; the page: ${stand}`);
  }
}

export async function counters(page) {
  return page.evaluate(() => ({
    runs: Number(document.body.dataset.runs ?? 0),
    trees: Number(document.body.dataset.trees ?? 0),
    reads: Number(document.body.dataset.reads ?? 0),
  }));
}

// Runs `action` and waits for the run it starts to finish.
export async function afterRun(page, what, action) {
  const { runs } = await counters(page);
  await action();
  await waitForRuns(page, runs + 1, what);
}

// The RGBA pixels of the page's three-view frame.
export async function framePixels(page) {
  const base64 = await page.evaluate(() => {
    const canvas = document.getElementById('frame');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return btoa(text);
  });
  return Buffer.from(base64, 'base64');
}

// { width, height, rgba } of a PNG of 8-bit samples: indexed, grey, RGB or RGBA.
export function decodePng(file) {
  let at = 8;
  let header = null;
  let palette = null;
  let alpha = null;
  const data = [];
  while (at < file.length) {
    const length = file.readUInt32BE(at);
    const type = file.toString('latin1', at + 4, at + 8);
    const body = file.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      header = { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], color: body[9], interlace: body[12] };
    } else if (type === 'PLTE') palette = body;
    else if (type === 'tRNS') alpha = body;
    else if (type === 'IDAT') data.push(body);
    at += 12 + length;
  }
  const { width, height, depth, color, interlace } = header;
  if (depth !== 8 || interlace !== 0) throw new Error(`a PNG of depth ${depth}, interlace ${interlace}`);
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[color];
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const left = x >= channels ? pixels[y * stride + x - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const corner = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - corner;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - corner)];
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
      }
      pixels[y * stride + x] = (line[x] + predicted) & 0xff;
    }
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    const p = pixels.subarray(i * channels, (i + 1) * channels);
    let pixel;
    if (color === 3) pixel = [...palette.subarray(p[0] * 3, p[0] * 3 + 3), alpha && p[0] < alpha.length ? alpha[p[0]] : 255];
    else if (color === 0) pixel = [p[0], p[0], p[0], 255];
    else if (color === 4) pixel = [p[0], p[0], p[0], p[1]];
    else if (color === 2) pixel = [p[0], p[1], p[2], 255];
    else pixel = [p[0], p[1], p[2], p[3]];
    rgba.set(pixel, i * 4);
  }
  return { width, height, rgba };
}

// Grows the parameter file with the native sylvaxis in a folder of its
// own, as a user would: no preview, no keys, the snapshot written.
// Returns { exitCode, stderr, stdout, dir }.
export function growNative(sylvaxis, parameterFile, dir) {
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'tree.ini'), parameterFile);
  const run = spawnSync(sylvaxis, ['tree.ini'], {
    cwd: dir,
    env: { ...process.env, SYLVAXIS_PREVIEW: 'none', SYLVAXIS_SNAPSHOT: 'snapshot.png' },
    stdio: ['ignore', 'pipe', 'pipe'],
    timeout: kHangMs,
  });
  if (run.error) throw new Error(`native sylvaxis in ${dir}: ${run.error.message} (a hang is ended after ${kHangMs / 1000} s)`);
  return { exitCode: run.status, stderr: run.stderr.toString('latin1'), stdout: run.stdout.toString('latin1'), dir };
}

// The native sylvaxis-mesh's .glb of a scene file, with the options given.
export function nativeGlb(mesh, scene, args = [], out = `${scene}.glb`) {
  const run = spawnSync(mesh, [...args, scene, out], { stdio: ['ignore', 'pipe', 'pipe'], timeout: kHangMs });
  if (run.error || run.status !== 0) {
    throw new Error(`native sylvaxis-mesh on ${scene}: ${run.error?.message ?? run.stderr.toString()}`);
  }
  return fs.readFileSync(out);
}

// Where two byte strings first differ, or -1.
export function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : n;
}
