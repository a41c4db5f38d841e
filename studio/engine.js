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
const kDefaultParameterFile = 'params.ini';
const kMeshOutput = 'tree.glb';
// Records between two progress reports of a grow.
const kProgressEvery = 4096;
// The largest file the engine's in-memory file system holds, and the error
// number (ENOSPC) of a write beyond it.
const kMostFileBytes = 2 ** 31;
const kNoSpace = 51;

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
// its bytes, when the caller has them.
export async function loadEngine({ factory, wasmUrl, wasmBinary } = {}) {
  const createModule = factory ?? (await import('./sylvaxis_engine.mjs')).default;
  const compiled = await WebAssembly.compile(wasmBinary ?? (await wasmBytes(wasmUrl)));
  const decoder = new TextDecoder();
  const encoder = new TextEncoder();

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
            (byte) => byte !== null && streams.stdout.push(byte),
            (byte) => byte !== null && streams.stderr.push(byte),
          );
        },
      ],
    };
    createModule(module);
    if (!module.calledRun) throw new Error('the engine did not start');
    // The in-memory file system grows a file by an eighth at a time once it
    // holds a megabyte, copying it whole each time: a .glb of a hundred
    // megabytes would be copied some forty times. Doubling copies it twice.
    // A file is full at kMostFileBytes: its write fails as on a full disk,
    // and the program says so (runtime error 101) instead of the engine
    // failing on a buffer too large for the JavaScript engine.
    const expand = module.MEMFS.expandFileStorage;
    module.MEMFS.expandFileStorage = (node, capacity) => {
      const held = node.contents ? node.contents.length : 0;
      if (held >= capacity) return;
      if (capacity > kMostFileBytes) throw new module.FS.ErrnoError(kNoSpace);
      expand(node, Math.min(Math.max(capacity, 2 * held), kMostFileBytes));
    };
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

  function text(bytes) {
    return decoder.decode(new Uint8Array(bytes));
  }

  // A file the call wrote, or null. The engine's C library has no umask of
  // its own: a file made with the mode a process's umask gives (the mesh
  // tool's) can be left without any permission, which means nothing in this
  // file system, so they are set before the file is read.
  function readFile(module, path) {
    try {
      module.FS.chmod(path, 0o644);
      return module.FS.readFile(path);
    } catch {
      return null;
    }
  }

  // A C string for the call, freed by the caller through `free`.
  function cString(module, value) {
    const length = module.lengthBytesUTF8(value) + 1;
    const at = module._malloc(length);
    module.stringToUTF8(value, at, length);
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
  const version = tables.UTF8ToString(tables._sylvaxis_version());
  const reference = JSON.parse(tables.UTF8ToString(tables._sylvaxis_reference_json()));

  return {
    version,

    parameterReference() {
      return reference.map((entry) => ({ ...entry }));
    },

    parameterFile(values = {}) {
      const module = tables;
      const texts = reference.map((entry) => encoder.encode(values[entry.key] ?? entry.default));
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
        return module.HEAPU8.slice(at, at + module.HEAP32[length >> 2]);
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
      const reading = JSON.parse(module.UTF8ToString(module._sylvaxis_reading_json()));
      return { ...reading, console: text(streams.stderr), exitCode };
    },

    grow(bytes, { onProgress, fileName = kDefaultParameterFile } = {}) {
      const { module, streams } = instance();
      module.FS.writeFile(fileName, bytes);
      if (onProgress) module.onRecords = onProgress;
      const exitCode = run(module, () =>
        withString(module, fileName, (path) => module._sylvaxis_grow(path, kProgressEvery)),
      );
      const sceneName = module.UTF8ToString(module._sylvaxis_scene_name());
      const console = text(streams.stderr);
      const stdout = new Uint8Array(streams.stdout);
      // The scene goes to the standard output when file= is empty; the
      // runtime error report is always its last line there.
      const toOutput = sceneName === '';
      let report = '';
      if (exitCode >= 2) {
        const all = text(stdout);
        const start = all.lastIndexOf('Runtime error ');
        report = start >= 0 ? all.slice(start) : toOutput ? '' : all;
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
          failedKey = key ? module.UTF8ToString(key) : null;
        }
      }
      const frameAt = module._sylvaxis_frame_rgba();
      return {
        exitCode,
        console,
        report,
        scene,
        sceneName,
        branchPart: readFile(module, 'temp1.$$$') ?? new Uint8Array(),
        leafPart: readFile(module, 'temp2.$$$') ?? new Uint8Array(),
        counts: { branches: module._sylvaxis_counts(0), leaves: module._sylvaxis_counts(1) },
        frame: new Uint8ClampedArray(module.HEAPU8.slice(frameAt, frameAt + 320 * 200 * 4).buffer),
        failedKey,
        message,
      };
    },

    // As `sylvaxis-mesh SCENE tree.glb`, the mesh tool's own run.
    glb(sceneBytes, sceneName) {
      const { module, streams } = instance();
      // The scene's own name, without its folders, as the tool is given it.
      const name = (sceneName || 'treedefl.inc').split('/').pop() || 'treedefl.inc';
      module.FS.writeFile(name, sceneBytes);
      let exitCode;
      try {
        exitCode = module.callMain([name, kMeshOutput]);
      } catch (error) {
        if (!isExit(error)) throw error;
        exitCode = error.status;
      }
      return {
        exitCode,
        console: text(streams.stderr),
        glb: exitCode === 0 ? readFile(module, kMeshOutput) : null,
      };
    },
  };
}
