// The engine in a module worker, so that the page never waits on a tree:
// one instance of the package's engine for every job of this worker. Every
// message carries an id; the answer carries it back. A grow answers with
// progress messages first, then with its result, whose buffers are
// transferred, not copied. A runaway tree is given up at its next progress
// report once the page counts up the jobs' generation (memory shared with
// the page, where it may be), or ended by the page terminating this worker.
import { loadEngine } from './engine.js';

const ready = loadEngine();
// The page's generation of jobs, and the one of the job in flight.
let generation = null;
let current = 0;
const stale = () => generation !== null && Atomics.load(generation, 0) !== current;

const jobs = {
  // The engine's version and its table of parameters, once per worker.
  info(engine) {
    return { version: engine.version, reference: engine.parameterReference(), meshOptions: engine.meshOptions() };
  },

  read(engine, { bytes }) {
    return engine.readParameterFile(bytes);
  },

  // The canonical parameter file of the values, as the grow writes it.
  write(engine, { values }) {
    return engine.parameterFile(values);
  },

  // The canonical parameter file of the values, grown as the program grows
  // it, and the scene turned into a .glb as sylvaxis-mesh turns it.
  // A value the parameter file cannot hold on its line grows nothing: it is
  // refused as a check refuses it, beside its field. The part files stay in
  // the engine: the page shows neither.
  // `words`: sylvaxis-mesh's options for the view's .glb, `inputs` the
  // files they name.
  grow(engine, { values, words = [], inputs = {} }, id) {
    const written = engine.parameterFile(values);
    if (!written.bytes) {
      return { exitCode: 1, console: `${written.message}\n`, report: '', failedKey: written.refusedKey, message: written.message };
    }
    const parameterFile = written.bytes;
    const started = performance.now();
    const grown = engine.grow(parameterFile, {
      onProgress: (records) => {
        if (stale()) return false;
        postMessage({ id, progress: records });
        return true;
      },
      parts: false,
    });
    const growMs = performance.now() - started;
    let glb = null;
    let meshConsole = '';
    if (grown.exitCode === 0 && grown.scene) {
      const mesh = engine.glb(grown.scene, grown.sceneName, words, inputs);
      glb = mesh.glb;
      meshConsole = mesh.exitCode === 0 ? '' : mesh.console;
    }
    return {
      ...grown,
      parameterFile,
      glb,
      meshConsole,
      growMs,
      meshMs: performance.now() - started - growMs,
    };
  },

  // The scene as sylvaxis-mesh writes it in a format, with the options'
  // words: every file of the run, by name.
  mesh(engine, { scene, sceneName, format, stem, words, inputs }) {
    const { exitCode, console, files } = engine.mesh(scene, sceneName, { format, stem, words, inputs });
    // One buffer each, so that each is handed over.
    const copied = Object.fromEntries(Object.entries(files).map(([name, bytes]) => [name, bytes.slice()]));
    return { exitCode, console, files: copied };
  },

  // The three-view frame of the values alone, for a small picture.
  frame(engine, { values }) {
    const written = engine.parameterFile(values);
    if (!written.bytes) return { exitCode: 1, message: written.message };
    const grown = engine.grow(written.bytes, { parts: false, onProgress: () => !stale() });
    return { exitCode: grown.exitCode, message: grown.message ?? grown.report, frame: grown.frame, counts: grown.counts };
  },
};

// The buffers of an answer, handed over to the page instead of copied. A
// view into a larger buffer (the engine's own memory) is copied first, as
// that buffer cannot be handed over.
function transferables(answer) {
  const list = [];
  if (answer?.files) list.push(...Object.values(answer.files).map((bytes) => bytes.buffer));
  for (const [key, value] of Object.entries(answer ?? {})) {
    if (!ArrayBuffer.isView(value)) continue;
    const whole = value.byteOffset === 0 && value.byteLength === value.buffer.byteLength;
    answer[key] = whole && !list.includes(value.buffer) ? value : value.slice();
    list.push(answer[key].buffer);
  }
  return list;
}

onmessage = async ({ data }) => {
  if (data.generation instanceof Int32Array) {
    generation = data.generation;
    return;
  }
  const { id, job, args } = data;
  try {
    const engine = await ready;
    current = data.generation;
    // A job the page gave up before it began is not done.
    if (stale()) return;
    const answer = jobs[job](engine, args, id);
    postMessage({ id, answer }, transferables(answer));
  } catch (error) {
    postMessage({ id, error: String(error?.stack ?? error) });
  }
};
