// sylvaxis: the library's C interface (include/sylvaxis.h) compiled to
// WebAssembly from the same sources as the programs, for Node, a browser and
// a worker. Only marshalling lives here: options into the engine's memory,
// results back out as plain objects. The engine is one instance per loaded
// module, made at the first call and reused by every call after it; a call
// keeps its state in its own result, so nothing of one call reaches the next.
//
// Strings: every name, console line and value is a string of one character
// per byte (Latin-1), so that bytes beyond ASCII come back as they were; a
// character beyond one byte given to a call stands for its UTF-8 bytes.
import createModule from './sylvaxis_engine.mjs';

const kStatus = ['ok', 'refused', 'runtime-error', 'cancelled', 'invalid-argument', 'no-memory'];
const kOutputMemory = 0;
// The option records as the 32-bit engine lays them out (sylvaxis.h); the
// engine's own *_options_init writes their size, which is held against these.
const kGrow = {
  size: 56, parameterPath: 4, parameterBytes: 8, parameterLength: 12, output: 16, folder: 20,
  threads: 24, drawViews: 28, progress: 32, progressEvery: 40, console: 48, user: 52,
};
const kMesh = {
  size: 56, scenePath: 4, sceneBytes: 8, sceneLength: 12, outputName: 16, arguments: 20,
  argumentCount: 24, output: 28, folder: 32, threads: 36, progress: 40, console: 44, user: 48,
  sceneName: 52,
};
// Records between two progress reports of a grow, unless the caller says.
const kProgressEvery = 4096;
// What the files of one call hold together in the engine's memory, unless
// load() is told otherwise; a write beyond fails as on a full disk (ENOSPC),
// which the program reports as runtime error 101.
const kMostFileBytes = 2 ** 29;
const kNoSpace = 51;

export function bytesToText(bytes) {
  let text = '';
  for (let at = 0; at < bytes.length; at += 8192) {
    text += String.fromCharCode(...bytes.subarray(at, at + 8192));
  }
  return text;
}

const utf8 = new TextEncoder();
export function textToBytes(text) {
  if (typeof text !== 'string') return toBytes(text);
  const bytes = [];
  for (const character of text) {
    const code = character.codePointAt(0);
    if (code <= 0xff) bytes.push(code);
    else bytes.push(...utf8.encode(character));
  }
  return Uint8Array.from(bytes);
}

function toBytes(value) {
  if (typeof value === 'string') return textToBytes(value);
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  throw new TypeError('sylvaxis: expected bytes (a Uint8Array, an ArrayBuffer) or a string');
}

async function wasmBytes(where) {
  const url = new URL(where ?? './sylvaxis_engine.wasm', import.meta.url);
  if (url.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`sylvaxis: ${url}: ${response.status} ${response.statusText}`);
  return response.arrayBuffer();
}

// An engine over an instance of its own of the compiled module, its calls
// synchronous: for a caller that wants one apart from the module's (load()).
export async function createEngine({ wasm, wasmUrl, mostFileBytes = kMostFileBytes } = {}) {
  const compiled = wasm instanceof WebAssembly.Module ? wasm : await WebAssembly.compile(wasm ?? (await wasmBytes(wasmUrl)));
  const module = {
    noInitialRun: true,
    instantiateWasm(imports, receive) {
      receive(new WebAssembly.Instance(compiled, imports), compiled);
      return {};
    },
    // The console comes back in each result; nothing is printed.
    print: () => {},
    printErr: () => {},
  };
  await createModule(module);
  const { FS, MEMFS } = module;
  // The file system names a file by the UTF-8 reading of its C string.
  const decoder = new TextDecoder();

  // The files one call writes (its temporary folders, the scene, the mesh)
  // are full at mostFileBytes together. The file system grows a file by an
  // eighth at a time once it holds a megabyte, copying it whole each time;
  // doubling copies a .glb of a hundred megabytes twice instead of forty.
  let callBytes = 0;
  const expand = MEMFS.expandFileStorage;
  MEMFS.expandFileStorage = (node, capacity) => {
    const held = node.contents ? node.contents.length : 0;
    if (held >= capacity) return;
    const room = mostFileBytes - callBytes + held;
    if (capacity > room) throw new FS.ErrnoError(kNoSpace);
    expand(node, Math.min(Math.max(capacity, 2 * held), room));
    callBytes += node.contents.length - held;
  };
  const resize = MEMFS.resizeFileStorage;
  MEMFS.resizeFileStorage = (node, size) => {
    const held = node.contents ? node.contents.length : 0;
    if (size > held && size - held > mostFileBytes - callBytes) throw new FS.ErrnoError(kNoSpace);
    resize(node, size);
    callBytes += (node.contents ? node.contents.length : 0) - held;
  };

  const heap = () => module.HEAPU8;
  const malloc = (n) => {
    const at = module._malloc(Math.max(1, n));
    if (!at) throw new RangeError('sylvaxis: the engine is out of memory');
    return at;
  };

  // Memory of one call, freed together.
  function scratch() {
    const held = [];
    return {
      bytes(bytes) {
        const at = malloc(bytes.length);
        heap().set(bytes, at);
        held.push(at);
        return at;
      },
      string(text) {
        const bytes = textToBytes(text);
        const at = malloc(bytes.length + 1);
        heap().set(bytes, at);
        heap()[at + bytes.length] = 0;
        held.push(at);
        return at;
      },
      words(count) {
        const at = malloc(4 * count);
        heap().fill(0, at, at + 4 * count);
        held.push(at);
        return at;
      },
      free() {
        for (const at of held) module._free(at);
      },
    };
  }
  const u32 = (at) => module.HEAPU32[at >> 2];
  const setU32 = (at, value) => (module.HEAPU32[at >> 2] = value);
  const cBytes = (at, length) => heap().subarray(at, at + length);
  function cText(at) {
    if (!at) return null;
    const bytes = heap();
    let end = at;
    while (bytes[end] !== 0) end++;
    return bytesToText(bytes.subarray(at, end));
  }

  // The two callbacks, made once: they hand on to the call in flight.
  let call = null;
  const progressFn = module.addFunction((user, done) => {
    if (!call?.onProgress) return 0;
    try {
      return call.onProgress(Number(done)) === false ? 1 : 0;
    } catch (error) {
      call.thrown ??= error;
      return 1;
    }
  }, 'iij');
  const consoleFn = module.addFunction((user, line, length) => {
    if (!call?.onConsole) return;
    try {
      call.onConsole(bytesToText(cBytes(line, length)));
    } catch (error) {
      call.thrown ??= error;
    }
  }, 'viii');

  // A folder of the call's own in the engine's file system, for the files
  // it is given by name (the parameter file, the scene, the images the
  // mesh options name), removed with the call.
  let folders = 0;
  function callFolder(files) {
    const folder = `/call-${++folders}`;
    FS.mkdir(folder);
    for (const [name, bytes] of files) {
      FS.writeFile(`${folder}/${decoder.decode(textToBytes(name))}`, toBytes(bytes));
    }
    return folder;
  }
  function removeTree(path) {
    const node = FS.lookupPath(path).node;
    if (FS.isDir(node.mode)) {
      for (const name of FS.readdir(path)) if (name !== '.' && name !== '..') removeTree(`${path}/${name}`);
      FS.rmdir(path);
    } else {
      FS.unlink(path);
    }
  }

  // Runs one call of the C interface: `body(memory)` fills its options and
  // calls it, returning the result's address; the result is read whole into
  // a plain object and freed.
  function run(handlers, body, files = []) {
    if (call) throw new Error('sylvaxis: a call is already running in this engine (called from a callback?)');
    call = { ...handlers, thrown: null };
    callBytes = 0;
    const memory = scratch();
    const resultAt = memory.words(1);
    const home = FS.cwd();
    let folder = null;
    try {
      if (files.length > 0) {
        folder = callFolder(files);
        FS.chdir(folder);
      }
      const status = body(memory, resultAt);
      const result = u32(resultAt);
      if (call.thrown) throw call.thrown;
      return read(status, result, handlers.keep);
    } finally {
      const result = u32(resultAt);
      if (result) module._sylvaxis_result_free(result);
      memory.free();
      FS.chdir(home);
      if (folder) removeTree(folder);
      call = null;
    }
  }

  // `keep(name)`: whether a file is copied out of the engine (all unless
  // the caller says).
  function read(status, at, keep) {
    if (!at) {
      return { status: kStatus[status] ?? String(status), exitCode: -1, report: '', console: '', files: {}, fileNames: [], frame: null };
    }
    const memory = scratch();
    try {
      const length = memory.words(1);
      const namePointer = memory.words(1);
      const dataPointer = memory.words(1);
      const facts = JSON.parse(decoder.decode(textBytes(module._sylvaxis_result_json(at))));
      const consoleText = bytesToText(cBytes(module._sylvaxis_result_console(at, length), u32(length)));
      const files = {};
      const fileNames = [];
      const count = module._sylvaxis_result_file_count(at);
      for (let i = 0; i < count; i++) {
        module._sylvaxis_result_file(at, i, namePointer, dataPointer, length);
        const name = cText(u32(namePointer));
        fileNames.push(name);
        if (!keep || keep(name)) files[name] = cBytes(u32(dataPointer), u32(length)).slice();
      }
      const width = memory.words(1);
      const height = memory.words(1);
      const rgba = module._sylvaxis_result_frame_rgba(at, width, height);
      const frame = rgba
        ? { width: u32(width), height: u32(height), rgba: new Uint8ClampedArray(cBytes(rgba, 4 * u32(width) * u32(height)).slice().buffer) }
        : null;
      const png = module._sylvaxis_result_frame_png(at, length);
      const framePng = png ? cBytes(png, u32(length)).slice() : null;
      return {
        ...facts,
        status: kStatus[module._sylvaxis_result_status(at)],
        exitCode: module._sylvaxis_result_exit_code(at),
        report: cText(module._sylvaxis_result_report(at)),
        console: consoleText,
        files,
        fileNames,
        frame,
        framePng,
      };
    } finally {
      memory.free();
    }
  }

  function textBytes(at) {
    const bytes = heap();
    let end = at;
    while (bytes[end] !== 0) end++;
    return bytes.subarray(at, end);
  }

  function initOptions(memory, layout, init) {
    const at = memory.words(layout.size / 4 + 2);
    init(at);
    if (u32(at) !== layout.size) {
      throw new Error(`sylvaxis: the engine's options are ${u32(at)} bytes, this module knows ${layout.size}`);
    }
    return at;
  }

  function setCallbacks(at, layout, handlers) {
    if (handlers.onProgress) setU32(at + layout.progress, progressFn);
    if (handlers.onConsole) setU32(at + layout.console, consoleFn);
  }

  function writeParameters(values = {}, memory) {
    const keys = reference.map((entry) => entry.key);
    const texts = memory.words(keys.length);
    const lengths = memory.words(keys.length);
    keys.forEach((key, i) => {
      const bytes = textToBytes(values[key] ?? reference[i].default);
      setU32(texts + 4 * i, memory.bytes(bytes));
      setU32(lengths + 4 * i, bytes.length);
    });
    return { texts, lengths, count: keys.length };
  }

  const reference = JSON.parse(decoder.decode(textBytes(module._sylvaxis_parameters_json())));
  const meshTable = JSON.parse(decoder.decode(textBytes(module._sylvaxis_mesh_options_json())));

  // The parameter file of a grow or a reading: named, it is a file of the
  // call's folder (its warnings name it as the program's do); else bytes.
  const namedFile = ({ parameters, fileName }) => (parameters != null && fileName ? [[fileName, parameters]] : []);
  function parameterSource(options, at, memory) {
    const { parameters, fileName } = options;
    if (parameters === undefined || parameters === null) return;
    const bytes = toBytes(parameters);
    if (fileName) {
      setU32(at + kGrow.parameterPath, memory.string(fileName));
    } else {
      setU32(at + kGrow.parameterBytes, memory.bytes(bytes));
      setU32(at + kGrow.parameterLength, bytes.length);
    }
  }

  const engine = {
    version: () => cText(module._sylvaxis_version()),
    versionText: () => cText(module._sylvaxis_version_text()),
    apiVersion: () => module._sylvaxis_api_version(),
    parameters: () => structuredClone(reference),
    meshOptions: () => structuredClone(meshTable),
    defaultParameterFile() {
      const memory = scratch();
      try {
        const length = memory.words(1);
        const at = module._sylvaxis_default_parameter_file(length);
        return cBytes(at, u32(length)).slice();
      } finally {
        memory.free();
      }
    },
    parameterOfLine(line) {
      const memory = scratch();
      try {
        return cText(module._sylvaxis_parameter_of_line(memory.string(line)));
      } finally {
        memory.free();
      }
    },
    // { status, report, refusedKey, bytes }: the canonical parameter file
    // of the values (by key; the rest keep their defaults).
    writeParameters(values = {}) {
      const result = run({}, (memory, resultAt) => {
        const { texts, lengths, count } = writeParameters(values, memory);
        return module._sylvaxis_write_parameters(texts, lengths, count, resultAt);
      });
      return { ...result, bytes: result.files['params.ini'] ?? null };
    },
    readParameters(options = {}) {
      return run(options, (memory, resultAt) => {
        const at = initOptions(memory, kGrow, module._sylvaxis_grow_options_init);
        parameterSource(options, at, memory);
        setCallbacks(at, kGrow, options);
        return module._sylvaxis_read_parameters(at, resultAt);
      }, namedFile(options));
    },
    grow(options = {}) {
      if (options.values && options.parameters == null) {
        const written = engine.writeParameters(options.values);
        if (!written.bytes) return written;
        options = { ...options, parameters: written.bytes };
      }
      return run(options, (memory, resultAt) => {
        const at = initOptions(memory, kGrow, module._sylvaxis_grow_options_init);
        parameterSource(options, at, memory);
        setU32(at + kGrow.output, kOutputMemory);
        setU32(at + kGrow.threads, options.threads ?? 0);
        setU32(at + kGrow.drawViews, options.drawViews ? 1 : 0);
        setCallbacks(at, kGrow, options);
        const every = options.progressEvery ?? kProgressEvery;
        setU32(at + kGrow.progressEvery, every >>> 0);
        setU32(at + kGrow.progressEvery + 4, Math.floor(every / 2 ** 32));
        return module._sylvaxis_grow(at, resultAt);
      }, namedFile(options));
    },
    mesh(options = {}) {
      const { scene, sceneName = 'treedefl.inc', output = 'tree.glb', inputs = {} } = options;
      const words = options.options ?? [];
      if (scene === undefined || scene === null) throw new TypeError('sylvaxis: mesh() needs a scene');
      const name = String(sceneName).split('/').pop() || 'treedefl.inc';
      const files = [[name, toBytes(scene)], ...Object.entries(inputs)];
      return run(options, (memory, resultAt) => {
        const at = initOptions(memory, kMesh, module._sylvaxis_mesh_options_init);
        setU32(at + kMesh.scenePath, memory.string(name));
        setU32(at + kMesh.outputName, memory.string(output));
        const list = memory.words(words.length);
        words.forEach((word, i) => setU32(list + 4 * i, memory.string(word)));
        setU32(at + kMesh.arguments, list);
        setU32(at + kMesh.argumentCount, words.length);
        setU32(at + kMesh.output, kOutputMemory);
        setU32(at + kMesh.threads, options.threads ?? 0);
        setCallbacks(at, kMesh, options);
        return module._sylvaxis_mesh(at, resultAt);
      }, files);
    },
  };
  return engine;
}

// The one engine of this module, made at the first call. An engine whose
// instance trapped (its memory can no longer be trusted) is dropped, and the
// next call makes a fresh one.
let loading = null;
export function load(options) {
  if (!loading) {
    loading = createEngine(options).catch((error) => {
      loading = null;
      throw error;
    });
  }
  return loading;
}

async function withEngine(body) {
  const engine = await load();
  try {
    return body(engine);
  } catch (error) {
    if (error instanceof WebAssembly.RuntimeError) loading = null;
    throw error;
  }
}

export const grow = (options) => withEngine((engine) => engine.grow(options));
export const mesh = (options) => withEngine((engine) => engine.mesh(options));
export const readParameters = (options) => withEngine((engine) => engine.readParameters(options));
export const writeParameters = (values) => withEngine((engine) => engine.writeParameters(values));
export const parameters = () => withEngine((engine) => engine.parameters());
export const meshOptions = () => withEngine((engine) => engine.meshOptions());
export const defaultParameterFile = () => withEngine((engine) => engine.defaultParameterFile());
export const version = () => withEngine((engine) => engine.version());
