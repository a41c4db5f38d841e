// The engine as the page takes it: the npm package sylvaxis (copied into the
// site as sylvaxis/), whose one instance of the library's C interface serves
// every call of this worker: grow, mesh, reading and writing parameter
// files. A call's state lives in its result, and a refusal or a runtime
// error is that result's status, so the instance goes on to the next call.
// Only the page's shapes of the answers are made here. Works in a module
// Web Worker and in Node.
import { createEngine, bytesToText, textToBytes } from './sylvaxis/index.js';

export { bytesToText, textToBytes };

// The name the engine gives the parameter file, as `sylvaxis params.ini`
// is given it: its warnings show it.
const kDefaultParameterFile = 'params.ini';
// Records between two progress reports of a grow.
const kProgressEvery = 4096;
// The part files, which the page shows not and offers not.
const kPartFiles = new Set(['temp1.$$$', 'temp2.$$$']);

// `wasmBinary`: the .wasm's bytes, when the caller has them (beside the
// package's module otherwise); `mostFileBytes`: what the files of one call
// hold together (512 MiB unless a test wants less).
export async function loadEngine({ wasmBinary, wasmUrl, mostFileBytes } = {}) {
  const engine = await createEngine({ wasm: wasmBinary, wasmUrl, mostFileBytes });
  const reference = engine.parameters();
  const meshTable = engine.meshOptions();

  // The line a refused call ends with, the last of its report's.
  const messageOf = (report) => report.split('\n').filter((line) => line !== '').at(-1) ?? null;

  return {
    // As `sylvaxis --version` says it, its lines on one line.
    version: engine.versionText().trim().split('\n').join(' / '),

    parameterReference() {
      return reference.map((entry) => ({ ...entry }));
    },

    // sylvaxis-mesh's options, a row of its own table each, and its formats:
    // { formats: ['glb', ...], options: [{ name, kind, default, min, max,
    // minIsExclusive, choices, formats, meaning }, ...] }.
    meshOptions() {
      return structuredClone(meshTable);
    },

    // The canonical parameter file of the values (Latin-1 strings) as
    // { bytes }, or, where a value cannot stand on its one line, { bytes:
    // null, refusedKey, message } with the engine's message for it.
    parameterFile(values = {}) {
      const written = engine.writeParameters(values);
      if (written.bytes) return { bytes: written.bytes };
      return { bytes: null, refusedKey: written.refusedKey, message: written.report.trimEnd() };
    },

    // The file read as a grow reads it: { values, lineEnds,
    // lastLineIsParameter, console, exitCode }.
    readParameterFile(bytes, { fileName = kDefaultParameterFile } = {}) {
      const read = engine.readParameters({ parameters: bytes, fileName });
      return { ...read.reading, console: read.console, exitCode: read.exitCode };
    },

    // `parts`: whether the answer carries the part files too (the page
    // shows neither, and they can be as big as the scene).
    grow(bytes, { onProgress, fileName = kDefaultParameterFile, parts = true } = {}) {
      const grown = engine.grow({
        parameters: bytes,
        fileName,
        drawViews: true,
        progressEvery: kProgressEvery,
        // false from the page's callback gives the grow up there.
        onProgress,
        keep: (name) => parts || !kPartFiles.has(name),
      });
      const { exitCode, console } = grown;
      const sceneName = grown.scene ?? '';
      const message = exitCode === 1 ? messageOf(grown.report) : null;
      return {
        exitCode,
        console,
        // The program's report on the standard output: a runtime error's.
        report: exitCode >= 2 ? grown.report : '',
        scene: exitCode === 0 ? grown.files[sceneName] ?? null : null,
        sceneName,
        ...(parts && {
          branchPart: grown.files['temp1.$$$'] ?? new Uint8Array(),
          leafPart: grown.files['temp2.$$$'] ?? new Uint8Array(),
        }),
        counts: grown.counts ?? { branches: 0, leaves: 0 },
        threeViews: exitCode === 0 ? grown.framePng : null,
        frame: grown.frame?.rgba ?? new Uint8ClampedArray(320 * 200 * 4),
        failedKey: message === null ? null : engine.parameterOfLine(message),
        message,
      };
    },

    // As `sylvaxis-mesh WORDS... SCENE STEM.FORMAT`, the mesh tool's own run,
    // with the scene's name (a Latin-1 string) given to it byte for byte.
    // `words`: the options as the command line takes them (--sides=12);
    // `inputs`: files the words name ({ 'leaf.png': bytes }), beside the
    // scene as they would be in the folder the tool runs in. Every file the
    // run wrote is in `files`, by name (the OBJ's .mtl and images, its
    // levels), and the one OUT names is `main` too.
    mesh(sceneBytes, sceneName, { format = 'glb', stem = 'tree', words = [], inputs = {} } = {}) {
      const output = `${stem}.${format}`;
      const made = engine.mesh({ scene: sceneBytes, sceneName, output, options: words, inputs });
      const ok = made.exitCode === 0;
      return { exitCode: made.exitCode, console: made.console, main: ok ? made.files[output] ?? null : null, files: ok ? made.files : {} };
    },

    // As `sylvaxis-mesh WORDS... SCENE tree.glb`.
    glb(sceneBytes, sceneName, words = [], inputs = {}) {
      const { exitCode, console, main } = this.mesh(sceneBytes, sceneName, { words, inputs });
      return { exitCode, console, glb: main };
    },
  };
}
