// Sylvaxis Studio's speed in headless Chromium (WebGL through SwiftShader),
// the site served as make studio serves it:
//   node bench/studio_bench.mjs --site DIR --npm DIR --sylvaxis EXE
// - the default tree: from a change of a control (the seed) to the next
//   frame that shows the new tree, over many changes;
// - bench/studio.ini's tree of about 100,000 segments: from the change to
//   its picture, and the grower's own time in the page's worker;
// - the grower's segments per second: WebAssembly in the page, beside the
//   native sylvaxis on one thread (SYLVAXIS_THREADS=1) on the same file.
// It is a benchmark, not a test: nothing here passes or fails.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { launch, options, waitForRuns, within } from '../tests/studio/browser.mjs';

const kChanges = 15;
const kRepeats = 3;
const args = options();
const here = path.dirname(new URL(import.meta.url).pathname);

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const ms = (value) => `${value.toFixed(0)} ms`;

// The values of a parameter file's lines, as the page's address holds them.
function fragmentOf(file) {
  const lines = fs.readFileSync(file, 'latin1').split('\r\n').slice(0, -1);
  return lines.filter((line) => /^[a-z]+=/.test(line))
    .map((line) => line.replace(/=(.*)$/, (_, value) => `=${encodeURIComponent(value)}`)).join('&');
}

// Applies a change in the page and resolves with the milliseconds from it
// to the frame that first shows the tree it grows, and that tree's figures.
async function timeChange(page, change, what) {
  return within(page.evaluate(async ({ kind, value }) => {
    const trees = Number(document.body.dataset.trees);
    const shown = new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (Number(document.body.dataset.trees) <= trees) return;
        observer.disconnect();
        requestAnimationFrame(() => resolve(performance.now()));
      });
      observer.observe(document.body, { attributes: true });
    });
    const started = performance.now();
    if (kind === 'seed') {
      const field = document.querySelector('.parameter[data-key="random"] .value');
      field.value = value;
      field.dispatchEvent(new Event('change'));
    } else {
      location.hash = value;
    }
    const ended = await shown;
    return {
      ms: ended - started,
      growMs: Number(document.body.dataset.growMs),
      meshMs: Number(document.body.dataset.meshMs),
      viewMs: Number(document.body.dataset.viewMs),
      records: Number(document.body.dataset.records),
    };
  }, change), what);
}

function nativeSeconds(file) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'sylvaxis-studio-bench-'));
  fs.copyFileSync(file, path.join(dir, 'tree.ini'));
  const times = [];
  for (let i = 0; i < kRepeats; i++) {
    const started = process.hrtime.bigint();
    const run = spawnSync(path.resolve(args.sylvaxis), ['tree.ini'], {
      cwd: dir, stdio: 'ignore', env: { ...process.env, SYLVAXIS_PREVIEW: 'none', SYLVAXIS_THREADS: '1' },
    });
    if (run.status !== 0) throw new Error(`native sylvaxis failed on ${file}: ${run.error?.message ?? run.status}`);
    times.push(Number(process.hrtime.bigint() - started) / 1e9);
  }
  fs.rmSync(dir, { recursive: true, force: true });
  return median(times);
}

const studio = await launch({ site: path.resolve(args.site), npm: path.resolve(args.npm) });
try {
  const page = await studio.newPage();
  await within(page.goto(studio.url), 'loading the page');
  await waitForRuns(page, 1, 'the first tree');

  console.log('== Sylvaxis Studio in headless Chromium (WebGL in SwiftShader)');
  const changes = [];
  for (let i = 1; i <= kChanges; i++) {
    changes.push(await timeChange(page, { kind: 'seed', value: String(1000 + i) }, `the default tree with seed ${1000 + i}`));
  }
  const times = changes.map(({ ms: value }) => value);
  console.log(`default tree (about ${median(changes.map(({ records }) => records))} segments): change to picture ` +
    `median ${ms(median(times))} (${kChanges} changes of the seed: min ${ms(Math.min(...times))}, ` +
    `max ${ms(Math.max(...times))}); the grower ${ms(median(changes.map(({ growMs }) => growMs)))}`);

  const file = path.join(here, 'studio.ini');
  const big = [];
  for (let i = 0; i < kRepeats; i++) {
    await timeChange(page, { kind: 'address', value: '' }, 'the default tree again');
    big.push(await timeChange(page, { kind: 'address', value: fragmentOf(file) }, 'the tree of bench/studio.ini'));
  }
  const { records } = big[0];
  const picture = median(big.map(({ ms: value }) => value));
  const grow = median(big.map(({ growMs }) => growMs));
  const seconds = (value) => `${(value / 1000).toFixed(2)} s`;
  console.log(`bench/studio.ini (${records} segments): change to picture median ${seconds(picture)} ` +
    `(${kRepeats} runs): the grower ${seconds(grow)}, the .glb ${seconds(median(big.map(({ meshMs }) => meshMs)))}, ` +
    `the 3-D view ${seconds(median(big.map(({ viewMs }) => viewMs)))}`);

  const native = nativeSeconds(file);
  console.log('grower         segments/s');
  console.log(`WebAssembly   ${String(Math.round(records / (grow / 1000))).padStart(11)}   (in the page's worker, software extended format)`);
  console.log(`native        ${String(Math.round(records / native)).padStart(11)}   (sylvaxis, SYLVAXIS_THREADS=1, files written to disk)`);
} finally {
  await studio.close();
}
