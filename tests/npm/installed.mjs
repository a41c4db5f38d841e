// What the npm package's tests share: the packed package installed as a
// user installs it, into an empty folder, offline.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// Installs TGZ into a fresh folder with npm, offline; returns the folder.
export function installPackage(tgz, prefix = 'sylvaxis-npm-') {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  fs.writeFileSync(path.join(folder, 'package.json'), '{ "private": true, "type": "module" }\n');
  const installed = spawnSync('npm', ['install', '--offline', '--no-audit', '--no-fund', '--ignore-scripts', tgz], {
    cwd: folder, encoding: 'utf8', timeout: 20000,
  });
  assert.equal(installed.error, undefined, `npm install did not end within 20 s: ${installed.error}`);
  assert.equal(installed.status, 0, `npm install ${tgz}: ${installed.stderr}`);
  return folder;
}

// Runs node with ARGS in FOLDER, failing within 20 s of a hang.
export function runNode(args, folder) {
  const ran = spawnSync(process.execPath, args, { cwd: folder, timeout: 20000 });
  assert.equal(ran.error, undefined, `node ${args.join(' ')} did not end within 20 s: ${ran.error}`);
  return ran;
}
