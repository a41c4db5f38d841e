// The npm package sylvaxis as a user has it: the archive make npm packs,
// installed offline into an empty folder. examples/library/grow.mjs writes
// the default tree's files byte for byte as tests/golden has them; the one
// engine of a loaded module serves call after call, whatever the one before
// ended with; its declarations check with tsc against a user's program.
//   node --test package_test.mjs --tgz TGZ --npm STUDIO_NPM_DIR --sylvaxis EXE
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { installPackage, runNode } from './installed.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const top = path.resolve(here, '..', '..');
const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, word, i, all) => (
  word.startsWith('--') ? [...pairs, [word.slice(2), path.resolve(all[i + 1])]] : pairs), []));
const golden = path.join(top, 'tests', 'golden', 'default');
const kGoldenFiles = ['temp1.$$$', 'temp2.$$$', 'treedefl.inc'];
let folder = null;
let sylvaxis = null;

before(() => {
  folder = installPackage(args.tgz);
  fs.copyFileSync(path.join(top, 'examples', 'library', 'grow.mjs'), path.join(folder, 'grow.mjs'));
});

after(() => {
  if (folder) fs.rmSync(folder, { recursive: true, force: true });
});

test('the package is named, versioned and laid out as the program is', () => {
  const manifest = JSON.parse(fs.readFileSync(path.join(folder, 'node_modules', 'sylvaxis', 'package.json'), 'utf8'));
  const program = fs.readFileSync(path.join(top, 'src', 'ending', 'program.h'), 'utf8').match(/kVersion = "([^"]+)"/)[1];
  assert.equal(manifest.name, 'sylvaxis');
  assert.equal(manifest.version, `${program}.0`);
  assert.equal(manifest.type, 'module');
  assert.deepEqual(Object.keys(manifest.exports).filter((key) => key !== './package.json'), ['.', './three']);
  assert.ok(manifest.peerDependencies.three);
  assert.equal(path.basename(args.tgz), `sylvaxis-${manifest.version}.tgz`);
  for (const file of manifest.files) {
    assert.ok(fs.existsSync(path.join(folder, 'node_modules', 'sylvaxis', file)), `${file} is installed`);
  }
});

// The golden scene's first line names the program that first made it; the
// rest is the same, and the whole scene is what sylvaxis writes here.
function sameAsGolden(name, bytes, what) {
  const expected = fs.readFileSync(path.join(golden, name));
  const body = (file) => (name.endsWith('.inc') ? file.subarray(file.indexOf(10) + 1) : file);
  assert.ok(body(Buffer.from(bytes)).equals(body(expected)), `${name} ${what} differs from tests/golden`);
}

function nativeFiles() {
  const scratch = fs.mkdtempSync(path.join(folder, 'native-'));
  const ran = spawnSync(args.sylvaxis, [], { cwd: scratch, input: '', timeout: 20000, env: { ...process.env, SYLVAXIS_PREVIEW: 'none' } });
  assert.equal(ran.status, 0, `sylvaxis: ${ran.stderr}`);
  return Object.fromEntries(kGoldenFiles.map((name) => [name, fs.readFileSync(path.join(scratch, name))]));
}

test('grow.mjs writes the default tree as sylvaxis does', () => {
  const ran = runNode(['grow.mjs'], folder);
  assert.equal(ran.status, 0, ran.stderr.toString());
  const native = nativeFiles();
  for (const name of kGoldenFiles) {
    const written = fs.readFileSync(path.join(folder, name));
    sameAsGolden(name, written, 'of grow.mjs');
    assert.ok(written.equals(native[name]), `${name} of grow.mjs differs from sylvaxis's`);
  }
});

// Each call's end is its own: a refusal, a runtime error, a cancelled grow
// and a failed mesh leave the engine as it was, and the default tree after
// them is still the golden one.
test('one engine serves every call, whatever the last one ended with', async () => {
  sylvaxis = await import(pathToFileURL(path.join(folder, 'node_modules', 'sylvaxis', 'index.js')));
  const engine = await sylvaxis.load();
  assert.equal(await sylvaxis.load(), engine, 'load() gives the module its one engine');
  const cases = [
    ['refused', { values: { minfactor: '1' } }, 'refused', 1, /minfactor/],
    ['a runtime error', { values: { file: 'no/such/folder/tree.inc' } }, 'runtime-error', 3, /^Runtime error 003 at /],
    ['cancelled', { values: { stoplength: '0.001' }, progressEvery: 100, onProgress: (done) => done < 1000 }, 'cancelled', 255, /\^C/],
    // A file given by name is read under it, and its warnings name it.
    ['a named file', { parameters: 'nokey=1\r\n#\r\n', fileName: 'my.ini' }, 'refused', 1, /^Unknown field/m, /my\.ini, line 1/],
    ['the default tree', {}, 'ok', 0, /^$/],
  ];
  for (const [what, options, status, exitCode, report, console = /^Sylvaxis/] of cases) {
    const grown = await sylvaxis.grow(options);
    assert.equal(grown.status, status, `${what}: ${grown.console}${grown.report}`);
    assert.equal(grown.exitCode, exitCode, what);
    assert.match(grown.report, report, what);
    assert.match(grown.console, console, what);
    const refusedMesh = await sylvaxis.mesh({ scene: 'not a scene', options: ['--no-such-option'] });
    assert.equal(refusedMesh.status, 'refused', `${what}: the mesh after it`);
  }
  const grown = await sylvaxis.grow({ drawViews: true });
  assert.deepEqual(grown.fileNames, kGoldenFiles);
  for (const name of kGoldenFiles) sameAsGolden(name, grown.files[name], 'after the others');
  assert.deepEqual([grown.frame.width, grown.frame.height], [320, 200]);
  assert.ok(Buffer.from(grown.framePng).equals(fs.readFileSync(path.join(golden, 'preview.png'))), 'the three views as the snapshot');
});

test('a callback that throws ends its call with the error, and the next call runs', async () => {
  await assert.rejects(sylvaxis.grow({ onProgress: () => { throw new Error('from the callback'); }, progressEvery: 10 }), /from the callback/);
  await assert.rejects(() => sylvaxis.load().then((engine) => engine.grow({ onProgress: () => engine.grow() , progressEvery: 10 })), /already running/);
  assert.equal((await sylvaxis.grow()).status, 'ok');
});

test('the tables and the default parameter file', async () => {
  const keys = (await sylvaxis.parameters()).map((entry) => entry.key);
  assert.equal(keys[0], 'file');
  assert.ok(keys.includes('startlength') && keys.includes('leaftexture'));
  const table = await sylvaxis.meshOptions();
  assert.ok(table.formats.includes('glb') && table.options.some((row) => row.name === 'lod'));
  const native = spawnSync(args.sylvaxis, ['--parameters'], { timeout: 20000 }).stdout;
  assert.ok(Buffer.from(await sylvaxis.defaultParameterFile()).equals(native), 'as sylvaxis --parameters writes it');
  assert.equal(await sylvaxis.version(), '1.0');
});

test('the declarations check against a user\'s program', () => {
  const types = path.join(folder, 'types');
  fs.mkdirSync(types);
  for (const file of ['usage.ts', 'tsconfig.json']) fs.copyFileSync(path.join(here, file), path.join(types, file));
  // three and its types as the user would install them beside the package
  // (their own dependencies are found beside their real folders).
  const modules = path.join(folder, 'node_modules');
  fs.symlinkSync(path.join(args.npm, 'node_modules', 'three'), path.join(modules, 'three'));
  fs.mkdirSync(path.join(modules, '@types'));
  fs.symlinkSync(path.join(args.npm, 'node_modules', '@types', 'three'), path.join(modules, '@types', 'three'));
  // The WebGPU types three's own declarations name.
  fs.mkdirSync(path.join(modules, '@webgpu'));
  fs.symlinkSync(path.join(args.npm, 'node_modules', '@webgpu', 'types'), path.join(modules, '@webgpu', 'types'));
  const tsc = path.join(args.npm, 'node_modules', 'typescript', 'bin', 'tsc');
  const checked = runNode([tsc, '--noEmit', '-p', 'tsconfig.json'], types);
  assert.equal(checked.status, 0, `tsc: ${checked.stdout}${checked.stderr}`);
});
