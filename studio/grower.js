// The page's side of worker.js: jobs as promises, and cancel. Where the page
// may share memory with its worker (a cross-origin isolated page: make
// studio's server says so), cancel counts up a generation the worker's
// engine reads at every progress report, so the grow in flight stops there
// and the worker and its engine go on; elsewhere cancel ends the worker
// (the only other way to stop a tree that would grow for ever) and starts a
// fresh one for the jobs after it.

export const kCancelled = 'cancelled';

// A job that cancel() ended rejects with an error whose message is kCancelled.
export function isCancelled(error) {
  return error instanceof Error && error.message === kCancelled;
}

export function startGrower() {
  let worker = null;
  const pending = new Map(); // id -> { resolve, reject, onProgress }
  let nextId = 1;
  // The generation of the jobs: a job of an older one is given up.
  const generation = globalThis.crossOriginIsolated ? new Int32Array(new SharedArrayBuffer(4)) : null;

  function failAll(error) {
    for (const job of pending.values()) job.reject(error);
    pending.clear();
  }

  function start() {
    worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
    worker.onmessage = ({ data }) => {
      const job = pending.get(data.id);
      if (!job) return;
      if ('progress' in data) {
        job.onProgress?.(data.progress);
        return;
      }
      pending.delete(data.id);
      if ('error' in data) job.reject(new Error(data.error));
      else job.resolve(data.answer);
    };
    if (generation) worker.postMessage({ generation });
    worker.onerror = (event) => {
      event.preventDefault();
      failAll(new Error(`the engine's worker failed: ${event.message || 'no message'}`));
    };
  }

  function run(job, args, onProgress) {
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject, onProgress });
      worker.postMessage({ id, job, args, generation: generation ? Atomics.load(generation, 0) : 0 });
    });
  }

  start();
  return {
    // { version, reference }
    info: () => run('info', {}),
    // engine.readParameterFile's answer for the file's bytes.
    read: (bytes) => run('read', { bytes }),
    // engine.parameterFile's answer for the values: { bytes } or a refusal.
    write: (values) => run('write', { values }),
    // engine.grow's answer for the values, with parameterFile, glb, growMs, meshMs.
    grow: (values, onProgress, mesh = {}) => run('grow', { values, ...mesh }, onProgress),
    // { exitCode, console, files } of sylvaxis-mesh's run in a format:
    // { scene, sceneName, format, stem, words, inputs }.
    mesh: (job) => run('mesh', job),
    // { exitCode, message, frame, counts } of the values' tree.
    frame: (values) => run('frame', { values }),
    // Ends every job in flight (each rejects as cancelled).
    cancel() {
      if (generation) {
        Atomics.add(generation, 0, 1);
      } else {
        worker.terminate();
        start();
      }
      failAll(new Error(kCancelled));
    },
  };
}
