// The engine's JavaScript side: the WebAssembly module that emscripten built
// from the program's own sources (sylvaxis_engine.mjs + .wasm), wrapped for
// the page. Only marshalling lives here: bytes into the engine's in-memory
// file system, its answers back out. Works in a module Web Worker and in
// Node.
//
// Every call runs in a fresh instance of the compiled module. The program's
// runs keep their state for the whole process and end through its exit,
// wherever a refusal or a runtime error stops them; an instance is cheap
// (the compiled code is shared), and one per call is the process per run
// that the native program has.

// The program's exit, as the module's runtime reports it.
function isExit(error) {
  return error !== null && typeof error === 'object' && error.name === 'ExitStatus';
}

const kRunFolder = '/run';
// The standard output, a file of the instance like the others, outside the
// run's folder; the program writes the scene there when file= is empty.
const kOutputFile = '/standard-output';
const kDefaultParameterFile = 'params.ini';
// The mesh tool's output, in a folder of its own: no scene name (a name
// without folders in the run's folder) is ever the same file.
const kMeshFolder = '/mesh';
// The three-view picture a grow writes, as SYLVAXIS_SNAPSHOT does.
const kThreeViewsFile = '/three-views.png';
// Records between two progress reports of a grow.
const kProgressEvery = 4096;
// The most bytes the files of one instance hold together (the part files,
// the scene, the standard output), and the error number (ENOSPC) of a write
// beyond them. The files live in the tab's memory: an endless tree fills
// them and ends there with the program's "disk full" report, as it would
// on a full disk, with the tab still far below what a browser allows it.
const kMostFileBytes = 2 ** 29;
const kNoSpace = 51;
// How much of the end of the standard output a failed run's report is
// looked for in: the report is its last line.
const kReportTail = 4096;

// Bytes as a string of one character per byte (Latin-1), and back: the
// page keeps every value and every console line so, byte for byte, whatever
// the bytes are. A character beyond one byte (typed into a field) stands
// for its UTF-8 bytes.
export function bytesToText(bytes) {
  let text = '';
  for (let at = 0; at < bytes.length; at += 8192) {
    text += String.fromCharCode(...bytes.slice(at, at + 8192));
  }
  return text;
}

const utf8 = new TextEncoder();
export function textToBytes(text) {
  const bytes = [];
  for (const character of text) {
    const code = character.codePointAt(0);
    if (code <= 0xff) bytes.push(code);
    else bytes.push(...utf8.encode(character));
  }
  return Uint8Array.from(bytes);
}

async function wasmBytes(wasmUrl) {
  const url = new URL(wasmUrl ?? './sylvaxis_engine.wasm', import.meta.url);
  if (url.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  return response.arrayBuffer();
}

// `factory`: the module's default export, when the caller imported it;
// `wasmUrl`: where the .wasm is (beside engine.js by default); `wasmBinary`:
// its bytes, when the caller has them; `mostFileBytes`: what an instance's
// files hold together (kMostFileBytes unless a test wants less).
export async function loadEngine({ factory, wasmUrl, wasmBinary, mostFileBytes = kMostFileBytes } = {}) {
  const createModule = factory ?? (await import('./sylvaxis_engine.mjs')).default;
  const compiled = await WebAssembly.compile(wasmBinary ?? (await wasmBytes(wasmUrl)));
  // The engine's file system names a file by the UTF-8 reading of its C
  // string (always through the decoder: the build sets TEXTDECODER=2, so a
  // byte that is not UTF-8 reads as U+FFFD and nothing past the string).
  const decoder = new TextDecoder();

  // A ready instance whose standard streams are collected as bytes, and the
  // instance's answer to one call: console (standard error) and standard
  // output, and the exit code (0 when the call returned).
  function instance() {
    const streams = { stdout: [], stderr: [] };
    const module = {
      noInitialRun: true,
      // The program's exit ends the call, not the process or the worker.
      quit: (status, toThrow) => {
        throw toThrow;
      },
      instantiateWasm(imports, receive) {
        receive(new WebAssembly.Instance(compiled, imports), compiled);
        return {};
      },
      preRun: [
        (m) => {
          m.FS.init(
            () => null,
            // The device hands over signed bytes.
            (byte) => byte !== null && streams.stdout.push(byte & 0xff),
            (byte) => byte !== null && streams.stderr.push(byte & 0xff),
          );
        },
      ],
    };
    createModule(module);
    if (!module.calledRun) throw new Error('the engine did not start');
    // The in-memory file system grows a file by an eighth at a time once it
    // holds a megabyte, copying it whole each time: a .glb of a hundred
    // megabytes would be copied some forty times. Doubling copies it twice.
    // The files are full at mostFileBytes together: a write beyond fails
    // as on a full disk, and the program says so (runtime error 101).
    const expand = module.MEMFS.expandFileStorage;
    let total = 0;
    module.MEMFS.expandFileStorage = (node, capacity) => {
      const held = node.contents ? node.contents.length : 0;
      if (held >= capacity) return;
      const room = mostFileBytes - total + held;
      if (capacity > room) throw new module.FS.ErrnoError(kNoSpace);
      expand(node, Math.min(Math.max(capacity, 2 * held), room));
      total += node.contents.length - held;
    };
    // The standard output into a file of its own, so that it is bytes in
    // one buffer and full where the other files are.
    module.FS.close(module.FS.getStream(1));
    if (module.FS.open(kOutputFile, 'w').fd !== 1) throw new Error('the engine has no standard output');
    module.FS.mkdir(kRunFolder);
    module.FS.chdir(kRunFolder);
    return { module, streams };
  }

  // Calls `body`; the program's exit ends it with its code.
  function run(module, body) {
    try {
      body();
      return 0;
    } catch (error) {
      if (isExit(error)) return error.status;
      throw error;
    }
  }

  // A file the call wrote, as a view of the file system's own buffer (no
  // copy: the instance ends with the call), or null. `name` is the C
  // string's bytes as a Latin-1 string, read as the file system reads it.
  function readFile(module, name) {
    try {
      const { node } = module.FS.lookupPath(decoder.decode(textToBytes(name)));
      if (!module.FS.isFile(node.mode)) return null;
      // Bytes, whatever view the file system grew the file in (a file the
      // program wrote is held as signed bytes).
      const { contents } = node;
      if (!contents) return new Uint8Array();
      if (!ArrayBuffer.isView(contents)) return Uint8Array.from(contents.slice(0, node.usedBytes));
      return new Uint8Array(contents.buffer, contents.byteOffset, node.usedBytes);
    } catch {
      return null;
    }
  }

  // The bytes of the C string at `at` (up to its NUL) as a Latin-1 string.
  function cText(module, at) {
    if (!at) return '';
    let end = at;
    while (module.HEAPU8[end] !== 0) end++;
    return bytesToText(module.HEAPU8.subarray(at, end));
  }

  // A C string of the Latin-1 string's bytes for the call, freed by the
  // caller through `free`.
  function cString(module, value) {
    const bytes = textToBytes(value);
    const at = module._malloc(bytes.length + 1);
    module.HEAPU8.set(bytes, at);
    module.HEAPU8[at + bytes.length] = 0;
    return at;
  }

  function withString(module, value, body) {
    const at = cString(module, value);
    try {
      return body(at);
    } finally {
      module._free(at);
    }
  }

  // One instance answers what never ends a run: the version, the reference
  // and the canonical parameter file.
  const tables = instance().module;
  const version = cText(tables, tables._sylvaxis_version());
  const reference = JSON.parse(cText(tables, tables._sylvaxis_reference_json()));
  const meshTable = JSON.parse(cText(tables, tables._sylvaxis_mesh_options_json()));

  return {
    version,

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
      const module = tables;
      const texts = reference.map((entry) => textToBytes(values[entry.key] ?? entry.default));
      const pointers = module._malloc(4 * texts.length);
      const lengths = module._malloc(4 * texts.length);
      const length = module._malloc(4);
      const held = [pointers, lengths, length];
      try {
        texts.forEach((bytes, i) => {
          const at = module._malloc(bytes.length + 1);
          held.push(at);
          module.HEAPU8.set(bytes, at);
          module.HEAP32[(pointers >> 2) + i] = at;
          module.HEAP32[(lengths >> 2) + i] = bytes.length;
        });
        const at = module._sylvaxis_parameter_file(pointers, lengths, texts.length, length);
        if (!at) {
          return {
            bytes: null,
            refusedKey: reference[module.HEAP32[length >> 2]].key,
            message: cText(module, module._sylvaxis_refusal()),
          };
        }
        return { bytes: module.HEAPU8.slice(at, at + module.HEAP32[length >> 2]) };
      } finally {
        for (const at of held) module._free(at);
      }
    },

    readParameterFile(bytes, { fileName = kDefaultParameterFile } = {}) {
      const { module, streams } = instance();
      module.FS.writeFile(fileName, bytes);
      const exitCode = run(module, () =>
        withString(module, fileName, (path) => module._sylvaxis_read_parameters(path)),
      );
      const reading = JSON.parse(cText(module, module._sylvaxis_reading_json()));
      return { ...reading, console: bytesToText(streams.stderr), exitCode };
    },

    // `parts`: whether the answer carries the part files too (the page
    // shows neither, and they can be as big as the scene).
    grow(bytes, { onProgress, fileName = kDefaultParameterFile, parts = true } = {}) {
      const { module, streams } = instance();
      module.FS.writeFile(fileName, bytes);
      if (onProgress) module.onRecords = onProgress;
      const exitCode = run(module, () =>
        withString(module, fileName, (path) => module._sylvaxis_grow(path, kProgressEvery)),
      );
      const sceneName = cText(module, module._sylvaxis_scene_name());
      const console = bytesToText(streams.stderr);
      const stdout = readFile(module, kOutputFile) ?? new Uint8Array();
      // The scene goes to the standard output when file= is empty; the
      // runtime error report is always its last line there.
      const toOutput = sceneName === '';
      let report = '';
      if (exitCode >= 2) {
        const tail = bytesToText(stdout.subarray(Math.max(0, stdout.length - kReportTail)));
        const start = tail.lastIndexOf('Runtime error ');
        report = start >= 0 ? tail.slice(start) : toOutput ? '' : tail;
      }
      let scene = null;
      if (exitCode === 0) scene = toOutput ? stdout : readFile(module, sceneName);
      let message = null;
      let failedKey = null;
      if (exitCode === 1) {
        const lines = console.split('\n').filter((line) => line !== '');
        message = lines.length > 0 ? lines[lines.length - 1] : null;
        if (message !== null) {
          const key = withString(module, message, (line) => module._sylvaxis_key_of_line(line));
          failedKey = key ? cText(module, key) : null;
        }
      }
      const frameAt = module._sylvaxis_frame_rgba();
      return {
        exitCode,
        console,
        report,
        scene,
        sceneName,
        ...(parts && {
          branchPart: readFile(module, 'temp1.$$$') ?? new Uint8Array(),
          leafPart: readFile(module, 'temp2.$$$') ?? new Uint8Array(),
        }),
        counts: { branches: module._sylvaxis_counts(0), leaves: module._sylvaxis_counts(1) },
        threeViews: exitCode === 0 ? readFile(module, kThreeViewsFile) : null,
        frame: new Uint8ClampedArray(module.HEAPU8.slice(frameAt, frameAt + 320 * 200 * 4).buffer),
        failedKey,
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
      const { module, streams } = instance();
      // The scene's own name, without its folders, as the tool is given it.
      const name = (sceneName || 'treedefl.inc').split('/').pop() || 'treedefl.inc';
      module.FS.writeFile(decoder.decode(textToBytes(name)), sceneBytes);
      for (const [file, bytes] of Object.entries(inputs)) module.FS.writeFile(file, bytes);
      module.FS.mkdir(kMeshFolder);
      const out = `${kMeshFolder}/${stem}.${format}`;
      const argWords = ['./this.program', ...words, name, out].map((word) => cString(module, word));
      const argv = module._malloc(4 * (argWords.length + 1));
      argWords.forEach((at, i) => (module.HEAP32[(argv >> 2) + i] = at));
      module.HEAP32[(argv >> 2) + argWords.length] = 0;
      let exitCode;
      try {
        exitCode = module._main(argWords.length, argv);
      } catch (error) {
        if (!isExit(error)) throw error;
        exitCode = error.status;
      }
      const files = {};
      if (exitCode === 0) {
        for (const file of module.FS.readdir(kMeshFolder)) {
          if (file !== '.' && file !== '..') files[file] = readFile(module, `${kMeshFolder}/${file}`);
        }
      }
      return {
        exitCode,
        console: bytesToText(streams.stderr),
        main: exitCode === 0 ? readFile(module, out) : null,
        files,
      };
    },

    // As `sylvaxis-mesh WORDS... SCENE tree.glb`.
    glb(sceneBytes, sceneName, words = [], inputs = {}) {
      const { exitCode, console, main } = this.mesh(sceneBytes, sceneName, { words, inputs });
      return { exitCode, console, glb: main };
    },
  };
}
