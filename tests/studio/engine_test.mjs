// The Studio's engine under Node, held against the native programs: for the
// default tree, every example and the runs that end early, the engine's
// console, report, exit code, part files, scene, counts, frame and .glb are
// what `sylvaxis` and `sylvaxis-mesh` give for the same parameter file.
//
//   node engine_test.mjs SITE_DIR SYLVAXIS SYLVAXIS_MESH EXAMPLES_DIR
//
// The engine is the site's (engine.js over the npm package in sylvaxis/),
// one instance for every call below.
//
// Every native run is stopped after 20 s, and so fails, should it hang.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { inflateSync } from 'node:zlib';

const [siteDir, sylvaxis, sylvaxisMesh, examplesDir] = process.argv.slice(2).map((a) => resolve(a));
if (process.argv.length !== 6) {
  console.error('usage: node engine_test.mjs SITE_DIR SYLVAXIS SYLVAXIS_MESH EXAMPLES_DIR');
  process.exit(2);
}

const { loadEngine } = await import(pathToFileURL(join(siteDir, 'engine.js')));
const wasmBinary = readFileSync(join(siteDir, 'sylvaxis', 'sylvaxis_engine.wasm'));
const engine = await loadEngine({ wasmBinary });

const kHang = 20_000;
const work = mkdtempSync(join(tmpdir(), 'sylvaxis-engine-test-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));

let folderCount = 0;
function freshFolder() {
  const folder = join(work, String(folderCount++));
  mkdirSync(folder);
  return folder;
}

function run(program, args, cwd, env = {}) {
  const result = spawnSync(program, args, {
    cwd,
    env: { ...process.env, SYLVAXIS_PREVIEW: 'none', ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
    timeout: kHang,
  });
  if (result.error?.code === 'ETIMEDOUT' || result.signal === 'SIGTERM') {
    throw new Error(`${program} ${args.join(' ')} did not end within ${kHang / 1000} s`);
  }
  // The console byte for byte, as the engine gives it: one character a byte.
  return { status: result.status, stdout: result.stdout, stderr: result.stderr.toString('latin1') };
}

function bytesOrNull(path) {
  return existsSync(path) ? readFileSync(path) : null;
}

// An 8-bit indexed PNG as RGBA, through its own palette.
function pngRgba(bytes) {
  assert.equal(bytes.subarray(1, 4).toString(), 'PNG');
  let at = 8;
  let width = 0;
  let height = 0;
  let palette = null;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.subarray(at + 4, at + 8).toString();
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.deepEqual([body[8], body[9]], [8, 3], 'an 8-bit indexed PNG');
    } else if (type === 'PLTE') {
      palette = body;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const indexes = new Uint8Array(width * height);
  for (let row = 0; row < height; ++row) {
    const filter = raw[row * (width + 1)];
    for (let column = 0; column < width; ++column) {
      const x = raw[row * (width + 1) + 1 + column];
      const left = column > 0 ? indexes[row * width + column - 1] : 0;
      const up = row > 0 ? indexes[(row - 1) * width + column] : 0;
      const upLeft = row > 0 && column > 0 ? indexes[(row - 1) * width + column - 1] : 0;
      let predictor = 0;
      if (filter === 1) predictor = left;
      else if (filter === 2) predictor = up;
      else if (filter === 3) predictor = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
        predictor = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      indexes[row * width + column] = (x + predictor) & 0xff;
    }
  }
  const rgba = new Uint8ClampedArray(width * height * 4);
  indexes.forEach((index, i) => {
    rgba.set(palette.subarray(3 * index, 3 * index + 3), 4 * i);
    rgba[4 * i + 3] = 255;
  });
  return { width, height, rgba };
}

function sameBytes(actual, expected, what) {
  if (expected === null) {
    assert.equal(actual, null, `${what}: the native run wrote none`);
    return;
  }
  assert.ok(actual !== null, `${what}: the engine wrote none`);
  assert.ok(Buffer.from(actual).equals(expected), `${what}: the bytes differ`);
}

// The records of a part file: its lines after the two of its header, and
// before its texture line and closing brace once it is closed.
function countRecords(bytes) {
  if (!bytes) return 0;
  const lines = bytes.toString('latin1').split('\r\n');
  if (lines[lines.length - 1] === '') lines.pop();
  const closed = lines[lines.length - 1] === '}';
  return Math.max(0, lines.length - 2 - (closed ? 2 : 0));
}

// Grows the parameter file in the engine and natively, and compares all.
function compareGrow(name, fileBytes, expect = {}) {
  const folder = freshFolder();
  writeFileSync(join(folder, 'params.ini'), fileBytes);
  const native = run(sylvaxis, ['params.ini'], folder, { SYLVAXIS_SNAPSHOT: 'frame.png' });
  const grown = engine.grow(fileBytes);
  const what = `${name}`;
  assert.equal(grown.exitCode, native.status, `${what}: exit code`);
  if (expect.exitCode !== undefined) assert.equal(grown.exitCode, expect.exitCode, `${what}: expected exit`);
  assert.equal(grown.console, native.stderr, `${what}: console`);
  const sceneName = grown.sceneName;
  if (sceneName === '') {
    if (grown.exitCode === 0) sameBytes(grown.scene, native.stdout, `${what}: scene (standard output)`);
  } else {
    assert.equal(grown.report, native.stdout.toString('latin1'), `${what}: report`);
    // The scene's name as bytes (a Latin-1 string in the engine's answer).
    const scenePath = Buffer.concat([Buffer.from(`${folder}/`), Buffer.from(sceneName, 'latin1')]);
    sameBytes(grown.scene, grown.exitCode === 0 ? bytesOrNull(scenePath) : null, `${what}: scene`);
  }
  const branchPart = bytesOrNull(join(folder, 'temp1.$$$'));
  const leafPart = bytesOrNull(join(folder, 'temp2.$$$'));
  if (branchPart) sameBytes(grown.branchPart, branchPart, `${what}: temp1.$$$`);
  if (leafPart) sameBytes(grown.leafPart, leafPart, `${what}: temp2.$$$`);
  // A runtime error ends the run with records still in the part files'
  // buffers: the counts are the records grown, at least those on disk.
  const onDisk = { branches: countRecords(branchPart), leaves: countRecords(leafPart) };
  if (grown.exitCode === 0) {
    assert.deepEqual(grown.counts, onDisk, `${what}: counts`);
  } else {
    assert.ok(grown.counts.branches >= onDisk.branches && grown.counts.leaves >= onDisk.leaves,
      `${what}: counts ${JSON.stringify(grown.counts)} beside ${JSON.stringify(onDisk)} on disk`);
  }
  if (grown.exitCode === 0) {
    const png = pngRgba(readFileSync(join(folder, 'frame.png')));
    assert.deepEqual([png.width, png.height], [320, 200]);
    assert.equal(grown.frame.length, png.rgba.length, `${what}: frame size`);
    assert.ok(Buffer.from(grown.frame).equals(Buffer.from(png.rgba)), `${what}: frame pixels`);
    assert.ok(grown.frame.some((v, i) => i % 4 !== 3 && v !== 0), `${what}: the frame shows the tree`);
    sameBytes(grown.threeViews, readFileSync(join(folder, 'frame.png')), `${what}: the three-view PNG`);
    if (expect.glb !== false) compareGlb(what, grown, folder);
  }
  if (expect.failedKey !== undefined) assert.equal(grown.failedKey, expect.failedKey, `${what}: failedKey`);
  if (grown.exitCode === 1) {
    const lines = native.stderr.trimEnd().split('\n');
    assert.equal(grown.message, lines[lines.length - 1], `${what}: message`);
  } else {
    assert.equal(grown.message, null, `${what}: no message`);
    assert.equal(grown.failedKey, null, `${what}: no failed key`);
  }
  return grown;
}

function compareGlb(what, grown, folder) {
  const mesh = engine.glb(grown.scene, grown.sceneName);
  // A scene written to the standard output has the default's name here.
  let scene = grown.sceneName.split('/').pop();
  if (scene === '') {
    scene = 'treedefl.inc';
    writeFileSync(join(folder, scene), grown.scene);
  }
  const native = run(sylvaxisMesh, [scene, 'tree.glb'], folder);
  assert.equal(mesh.exitCode, native.status, `${what}: mesh exit code`);
  assert.equal(mesh.console, native.stderr, `${what}: mesh console`);
  sameBytes(mesh.glb, bytesOrNull(join(folder, 'tree.glb')), `${what}: .glb`);
}

// A parameter file of the defaults with some values changed.
function parameters(values) {
  const written = engine.parameterFile(values);
  assert.ok(written.bytes, `the parameter file of ${JSON.stringify(values)}: ${written.message}`);
  return written.bytes;
}

const failures = [];
function check(name, body) {
  try {
    body();
    console.log(`ok   ${name}`);
  } catch (error) {
    failures.push(name);
    console.log(`FAIL ${name}\n     ${String(error.stack ?? error).split('\n').join('\n     ')}`);
  }
}

check('the default tree', () => compareGrow('default', parameters({}), { exitCode: 0 }));

for (const example of readdirSync(examplesDir).filter((f) => f.endsWith('.ini')).sort()) {
  check(`example ${example}`, () => compareGrow(example, readFileSync(join(examplesDir, example))));
}

// The runs that end early, each followed by the next call on the same engine.
const crlf = (lines) => Buffer.from(lines.map((l) => `${l}\r\n`).join(''), 'latin1');
const endings = [
  ['a check refuses', { startlength: '0.02' }, { exitCode: 1, failedKey: 'startlength' }],
  ['the angle spread refuses', { maxangle: '40.01' }, { exitCode: 1, failedKey: 'maxangle' }],
  ['a zero thickness refuses', { thickness: '0' }, { exitCode: 1, failedKey: 'thickness' }],
  ['an endless tree ends with runtime error 202', { minfactor: '1.00001', maxfactor: '1.00002', branches: '1' }, { exitCode: 202 }],
  ['a scene in a missing folder ends with runtime error 3', { file: 'missing/tree.inc' }, { exitCode: 3 }],
  ['a number that is not one warns', { random: '12x' }, { exitCode: 0 }],
  ['an empty file= writes the scene to the standard output', { file: '' }, { exitCode: 0 }],
];
for (const [name, values, expect] of endings) check(name, () => compareGrow(name, parameters(values), expect));
check('an unknown key refuses', () =>
  compareGrow('unknown key', crlf(['startlenght=0.5', '#']), { exitCode: 1, failedKey: null }));
check('LF line ends read as one line', () =>
  compareGrow('LF', Buffer.from('startlength=0.5\nbranches=2\n'), { exitCode: 0 }));
check('the engine answers after a refusal', () => {
  assert.equal(engine.grow(parameters({ minfactor: '1' })).exitCode, 1);
  compareGrow('after a refusal', parameters({}), { exitCode: 0 });
});

check('progress is reported from inside the grow', () => {
  const seen = [];
  const grown = engine.grow(parameters({ stoplength: '0.008' }), { onProgress: (n) => seen.push(n) });
  assert.equal(grown.exitCode, 0);
  const total = grown.counts.branches + grown.counts.leaves;
  assert.ok(seen.length >= 2, `progress reports for ${total} records: ${seen.length}`);
  assert.ok(seen.every((n, i) => n > (seen[i - 1] ?? 0) && n <= total), `increasing: ${seen}`);
});

check('parameterFile and parameterReference are the program\'s', () => {
  const folder = freshFolder();
  const printed = run(sylvaxis, ['--parameters'], folder);
  assert.equal(printed.status, 0);
  assert.ok(Buffer.from(parameters({})).equals(printed.stdout), 'the default file is --parameters');
  const reference = engine.parameterReference();
  const text = Buffer.from(parameters({})).toString('latin1');
  for (const entry of reference) {
    assert.ok(['text', 'real', 'integer'].includes(entry.kind), entry.key);
    assert.ok(text.includes(`\r\n${entry.key}=${entry.default}\r\n`), `${entry.key}'s default`);
    assert.equal(typeof entry.meaning, 'string');
    if (entry.kind !== 'text') assert.ok(entry.min < entry.max && entry.step > 0, entry.key);
  }
  assert.equal(reference[0].key, 'file');
});

check('readParameterFile gives the values, the warnings and the traps', () => {
  for (const example of readdirSync(examplesDir).filter((f) => f.endsWith('.ini'))) {
    const bytes = readFileSync(join(examplesDir, example));
    const read = engine.readParameterFile(bytes);
    assert.equal(read.exitCode, 0, example);
    assert.equal(read.lineEnds, 'crlf', example);
    // The file written back from the values grows the same scene.
    const again = engine.grow(parameters(read.values));
    const original = engine.grow(bytes);
    sameBytes(again.scene, Buffer.from(original.scene), `${example} written back`);
  }
  const cases = [
    // [file, exitCode, lineEnds, lastLineIsParameter, value of startlength, console]
    [crlf(['startlength=0.5', '#']), 0, 'crlf', false, '0.5', ''],
    [Buffer.from('#\r\nstartlength=0.5'), 0, 'crlf', true, '0.35',
      'sylvaxis: params.ini: the last line, "startlength=0.5", is never applied; end the file with a comment line or an empty line after it\n'],
    [Buffer.from('startlength=0.5\n#\n'), 0, 'lf', true, '0.35', null],
    [Buffer.from(''), 0, 'none', false, '0.35', ''],
    [crlf(['startlength=0.5', 'colour=red', '#']), 1, 'none', false, '0.5',
      '\nUnknown field in SYLVAXIS.INI\ncolour\nsylvaxis: params.ini, line 2: the key "colour" is unknown; sylvaxis --parameters lists every key\n'],
  ];
  for (const [bytes, exitCode, lineEnds, last, startlength, console] of cases) {
    const read = engine.readParameterFile(bytes);
    const what = JSON.stringify(bytes.toString());
    assert.equal(read.exitCode, exitCode, what);
    if (exitCode === 0) {
      assert.equal(read.lineEnds, lineEnds, what);
      assert.equal(read.lastLineIsParameter, last, what);
    }
    assert.equal(read.values.startlength, startlength, what);
    assert.equal(Object.keys(read.values).length, engine.parameterReference().length, what);
    if (console !== null) assert.equal(read.console, console, what);
  }
});

// Bytes that are not UTF-8 stay bytes: in the console, in a value read from
// a file and in the scene's name. (The mesh tool's own JSON refuses a scene
// name that is not UTF-8, natively too, so that tree is compared without it.)
check('bytes that are not UTF-8 come back as they are', () => {
  compareGrow('an unknown key of Latin-1', crlf(['\xe4=1', '#']), { exitCode: 1, failedKey: null });
  compareGrow('a scene name of Latin-1', parameters({ file: '\xe4' }), { exitCode: 0, glb: false });
  const file = crlf(['leaftexture=pigment { color Green } /* Bl\xe4tter */', '#']);
  const read = engine.readParameterFile(file);
  assert.equal(read.values.leaftexture, 'pigment { color Green } /* Bl\xe4tter */');
  compareGrow('a Latin-1 texture written back', parameters(read.values), { exitCode: 0 });
});

// The reader's values reach the page through the engine's JSON: a backslash,
// a quote and a control byte each come back as they stand in the file; the
// control byte is then refused by the writer, beside its key.
check('values with a backslash, a quote or a control byte are read as they stand', () => {
  const values = { file: 'C:\\trees\\new.inc', name: 'Oak\\Q', branchtexture: 'pigment { color "Brown" }', leaftexture: 'pigment {\x01color Green }' };
  const read = engine.readParameterFile(crlf([...Object.entries(values).map(([k, v]) => `${k}=${v}`), '#']));
  assert.equal(read.exitCode, 0, read.console);
  for (const [key, value] of Object.entries(values)) assert.equal(read.values[key], value, key);
  const written = engine.parameterFile(read.values);
  assert.equal(written.bytes, null, 'a control byte is never written');
  assert.equal(written.refusedKey, 'leaftexture');
  assert.match(written.message, /^Error: leaftexture holds the control byte 1; /);
  const clean = { ...read.values, leaftexture: 'pigment { color Green }' };
  const text = Buffer.from(parameters(clean)).toString('latin1');
  for (const key of ['file', 'name', 'branchtexture']) assert.ok(text.includes(`\r\n${key}=${values[key]}\r\n`), key);
});

// A value from a shared link that would add lines to the file is refused.
check('a value holding CR LF or Ctrl-Z gives no parameter file', () => {
  for (const [key, value] of [['startlength', '0.35\r\nfile=~/.profile'], ['name', 'Oak\x1a'], ['file', 'a\nb.inc']]) {
    const written = engine.parameterFile({ [key]: value });
    assert.equal(written.bytes, null, JSON.stringify(value));
    assert.equal(written.refusedKey, key);
  }
});

// The files of an instance are full together at their limit: an endless
// tree, or a scene on the standard output, ends with runtime error 101, and
// the grow hands over no part files unless asked.
const sceneBytes = engine.grow(parameters({})).scene.length;
const small = await loadEngine({
  wasmBinary,
  mostFileBytes: Math.floor(1.5 * sceneBytes),
});
check('an instance whose files are full ends with runtime error 101', () => {
  const cases = [
    ['an endless tree', { minfactor: '1.001', maxfactor: '4', branches: '2', stoplength: '1e-10' }],
    ['the scene on the standard output', { file: '' }],
    ['the scene in a file', {}],
  ];
  for (const [what, values] of cases) {
    const grown = small.grow(parameters(values), { parts: false });
    assert.equal(grown.exitCode, 101, `${what}: ${grown.console}`);
    assert.match(grown.report, /^Runtime error 101 at /, what);
    assert.equal(grown.scene, null, what);
    assert.ok(!('branchPart' in grown) && !('leafPart' in grown), `${what}: no part files handed over`);
  }
  // Files within the limit grow as anywhere else.
  assert.equal(small.grow(parameters({ stoplength: '0.08' })).exitCode, 0);
});

// sylvaxis-mesh's options through the engine: for each format and a table of
// option words, the files the engine's run writes (names and bytes), its
// console and exit code are the native tool's in a folder of its own.
const meshTable = engine.meshOptions();
const meshScene = engine.grow(parameters({ stoplength: '0.06', name: 'Oak', file: 'oak.inc' }));
// A PNG to give as a leaf or bark image: the three-view picture; colours of
// the user's own.
const inputs = {
  'leaf.png': meshScene.threeViews,
  'mine.inc': Buffer.from('#declare Brown = rgb <0.2, 0.3, 0.4>;\n#declare Green = color red 0.1 green 0.9;\n'),
};
function compareMesh(format, words, given = {}) {
  const folder = freshFolder();
  writeFileSync(join(folder, 'oak.inc'), meshScene.scene);
  for (const [name, bytes] of Object.entries(given)) writeFileSync(join(folder, name), bytes);
  mkdirSync(join(folder, 'out'));
  const native = run(sylvaxisMesh, [...words, 'oak.inc', `out/oak.${format}`], folder);
  const mesh = engine.mesh(meshScene.scene, 'oak.inc', { format, stem: 'oak', words, inputs: given });
  const what = `${format} ${words.join(' ')}`;
  assert.equal(mesh.exitCode, native.status, `${what}: exit code (${native.stderr})`);
  assert.equal(mesh.console, native.stderr.replaceAll('out/', '/mesh/'), `${what}: console`);
  const names = readdirSync(join(folder, 'out')).sort();
  assert.deepEqual(Object.keys(mesh.files).sort(), names, `${what}: the files written`);
  for (const name of names) sameBytes(mesh.files[name], readFileSync(join(folder, 'out', name)), `${what}: ${name}`);
  return mesh;
}
const meshCases = [
  // [format, words, inputs, exit code]
  ['glb', [], {}, 0],
  ['glb', ['--leaf=card'], {}, 0],
  ['glb', ['--leaf=cross', '--sides=5', '--leaf-sides=3'], {}, 0],
  ['glb', ['--lod', '--wind', '--leaf=card'], {}, 0],
  ['glb', ['--compress', '--leaf=cross'], {}, 0],
  ['glb', ['--scale=2.5', '--closed'], {}, 0],
  ['glb', ['--leaf=card', '--leaf-texture=leaf.png', '--bark-texture=leaf.png'], inputs, 0],
  ['glb', ['--colors=mine.inc'], inputs, 0],
  ['gltf', ['--leaf=card', '--wind'], {}, 0],
  ['gltf', ['--lod'], {}, 0],
  ['obj', [], {}, 0],
  ['obj', ['--leaf=card', '--up=z', '--scale=0.5'], {}, 0],
  ['obj', ['--lod', '--leaf=cross', '--bark-texture=leaf.png'], inputs, 0],
  ['inc', ['--sides=12', '--leaf-sides=4'], {}, 0],
  ['obj', ['--compress'], {}, 1],
  ['glb', ['--lod', '--compress'], {}, 1],
  ['inc', ['--wind'], {}, 1],
];
check("sylvaxis-mesh's options give the native tool's files, in every format", () => {
  assert.equal(meshScene.exitCode, 0);
  for (const [format, words, given, exitCode] of meshCases) {
    assert.equal(compareMesh(format, words, given).exitCode, exitCode, `${format} ${words.join(' ')}`);
  }
});

// The table the page builds its controls from is the parser's: every row is
// in --help, a number's limits are where the tool starts refusing, and each
// choice is taken.
check("the engine's table of mesh options is the tool's parser", () => {
  const help = run(sylvaxisMesh, ['--help'], freshFolder()).stdout.toString();
  assert.deepEqual(meshTable.formats, ['glb', 'gltf', 'obj', 'inc']);
  const exitOf = (word, format = 'glb') =>
    engine.mesh(meshScene.scene, 'oak.inc', { format, words: [word], inputs }).exitCode;
  for (const row of meshTable.options) {
    assert.ok(help.includes(`--${row.name}`), `--${row.name} is in --help`);
    assert.ok(['flag', 'whole', 'real', 'choice', 'file', 'colour', 'text'].includes(row.kind), row.name);
    assert.ok(row.formats.length > 0 && row.formats.every((f) => meshTable.formats.includes(f)), row.name);
    const format = row.formats[0];
    if (row.kind === 'whole') {
      assert.equal(exitOf(`--${row.name}=${row.min}`, format), 0, `--${row.name}=${row.min}`);
      assert.equal(exitOf(`--${row.name}=${row.max}`, format), 0, `--${row.name}=${row.max}`);
      assert.equal(exitOf(`--${row.name}=${row.min - 1}`, format), 1, `--${row.name}=${row.min - 1}`);
      assert.equal(exitOf(`--${row.name}=${row.max + 1}`, format), 1, `--${row.name}=${row.max + 1}`);
    } else if (row.kind === 'real') {
      assert.equal(exitOf(`--${row.name}=${row.min}`, format), row.minIsExclusive ? 1 : 0, `--${row.name}=${row.min}`);
      // An option with no default is not given until the user gives it.
      if (row.default !== '') {
        assert.equal(exitOf(`--${row.name}=${row.default}`, format), 0, `--${row.name}=${row.default}`);
      }
    } else if (row.kind === 'colour') {
      assert.equal(exitOf(`--${row.name}=#6b4a2F`, format), 0, `--${row.name}=#6b4a2F`);
      assert.equal(exitOf(`--${row.name}=brown`, format), 1, `--${row.name}=brown`);
    } else if (row.kind === 'text') {
      assert.equal(exitOf(`--${row.name}=_WIND`, format), 0, `--${row.name}=_WIND`);
      assert.equal(exitOf(`--${row.name}=wind`, format), 1, `--${row.name}=wind`);
    } else if (row.kind === 'choice') {
      assert.ok(row.choices.includes(row.default), row.name);
      for (const choice of row.choices) assert.equal(exitOf(`--${row.name}=${choice}`, format), 0, `--${row.name}=${choice}`);
      assert.equal(exitOf(`--${row.name}=none-of-them`, format), 1, row.name);
    } else if (row.kind === 'flag') {
      assert.equal(row.default, '', row.name);
    }
  }
});

if (failures.length > 0) {
  console.log(`${failures.length} failed: ${failures.join(', ')}`);
  process.exit(1);
}
