// The WebAssembly grower's speed: segments (branch and leaf records) per
// second for a parameter file, grown in the engine under Node, the best of a
// few runs. Beside it the native program on one thread, when its path is
// given, for the same file.
//
//   node engine_bench.mjs SITE_DIR PARAMETER_FILE [SYLVAXIS] [RUNS]
//
// Prints one line per grower: "wasm: N segments in T s: S segments/s".
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [siteDir, parameterPath, sylvaxis, runsText] = process.argv.slice(2);
if (!parameterPath) {
  console.error('usage: node engine_bench.mjs SITE_DIR PARAMETER_FILE [SYLVAXIS] [RUNS]');
  process.exit(2);
}
const runs = Number(runsText ?? 3);
const bytes = readFileSync(parameterPath);

const { loadEngine } = await import(pathToFileURL(join(resolve(siteDir), 'engine.js')));
const engine = await loadEngine();

function line(what, segments, seconds) {
  console.log(`${what}: ${segments} segments in ${seconds.toFixed(3)} s: ` +
              `${Math.round(segments / seconds)} segments/s`);
}

let best = Infinity;
let segments = 0;
for (let i = 0; i < runs; ++i) {
  const started = performance.now();
  const grown = engine.grow(bytes);
  const seconds = (performance.now() - started) / 1000;
  if (grown.exitCode !== 0) {
    console.error(`the engine ended with exit code ${grown.exitCode}:\n${grown.console}`);
    process.exit(1);
  }
  segments = grown.counts.branches + grown.counts.leaves;
  best = Math.min(best, seconds);
}
line('wasm', segments, best);

if (sylvaxis) {
  const folder = mkdtempSync(join(tmpdir(), 'sylvaxis-engine-bench-'));
  try {
    writeFileSync(join(folder, 'params.ini'), bytes);
    let nativeBest = Infinity;
    for (let i = 0; i < runs; ++i) {
      const started = performance.now();
      const result = spawnSync(resolve(sylvaxis), ['params.ini'], {
        cwd: folder,
        env: { ...process.env, SYLVAXIS_PREVIEW: 'none', SYLVAXIS_THREADS: '1' },
        stdio: ['ignore', 'ignore', 'ignore'],
      });
      if (result.status !== 0) {
        console.error(`sylvaxis ended with exit code ${result.status}`);
        process.exit(1);
      }
      nativeBest = Math.min(nativeBest, (performance.now() - started) / 1000);
    }
    line('native, one thread', segments, nativeBest);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
