// The Studio's server (scripts/serve-studio.mjs) against requests and file
// systems that misbehave: every request gets an answer and the server runs
// on, and `make studio` prints the address the server listens on.
//   node --test tests/studio/server_test.mjs
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { serveSite } from '../../scripts/serve-studio.mjs';

const kHangMs = 20000;
const script = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../scripts/serve-studio.mjs');
const site = fs.mkdtempSync(path.join(os.tmpdir(), 'sylvaxis-server-'));
fs.writeFileSync(path.join(site, 'index.html'), '<!doctype html>\n');
fs.writeFileSync(path.join(site, 'gone.js'), '// removed between its look-up and its opening\n');
fs.writeFileSync(path.join(site, 'locked.js'), '// unreadable\n');
fs.writeFileSync(path.join(site, 'broken.js'), 'x'.repeat(1 << 20));
fs.mkdirSync(path.join(site, 'folder'));
after(() => fs.rmSync(site, { recursive: true, force: true }));

// { status, body } of a GET of the raw path, or the error that ended it.
function get(port, rawPath) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`hung: GET ${rawPath} had no answer within ${kHangMs / 1000} s`)), kHangMs);
    const request = http.get({ host: '127.0.0.1', port, path: rawPath }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => { clearTimeout(timer); resolve({ status: response.statusCode, body: Buffer.concat(chunks) }); });
      response.on('error', (error) => { clearTimeout(timer); resolve({ status: response.statusCode, error }); });
    });
    request.on('error', (error) => { clearTimeout(timer); resolve({ error }); });
  });
}

// The file system's answers that a user's machine can give: an unreadable
// file, a file removed after it was looked up, a read that fails midway.
// They are put in the server's way through the fs module it shares.
function misbehave() {
  const { open, createReadStream } = fs;
  fs.open = (file, flags, callback) => {
    const name = path.basename(String(file));
    if (name === 'locked.js') return process.nextTick(callback, Object.assign(new Error('EACCES'), { code: 'EACCES' }));
    if (name === 'gone.js') return process.nextTick(callback, Object.assign(new Error('ENOENT'), { code: 'ENOENT' }));
    return open(file, flags, callback);
  };
  fs.createReadStream = (file, options) => {
    const stream = createReadStream(file, options);
    fs.fstat(options.fd, (error, stat) => {
      if (!error && stat.size === 1 << 20) stream.destroy(Object.assign(new Error('EIO'), { code: 'EIO' }));
    });
    return stream;
  };
  return () => Object.assign(fs, { open, createReadStream });
}

test('every request gets an answer, and the server runs on', async () => {
  const server = await serveSite(site, 0);
  const restore = misbehave();
  try {
    const { port } = server.address();
    const cases = [
      ['/%00', 400],
      ['/index.html%00.js', 400],
      ['/%E4', 400],
      ['/locked.js', 403],
      ['/gone.js', 404],
      ['/missing.js', 404],
      ['/folder', 404],
      ['/../../etc/passwd', 404],
      ['/%2e%2e/%2e%2e/etc/passwd', 404],
    ];
    for (const [rawPath, status] of cases) {
      const answer = await get(port, rawPath);
      assert.equal(answer.status, status, `${rawPath}: ${answer.error?.message ?? ''}`);
      assert.equal((await get(port, '/')).status, 200, `the server answers after ${rawPath}`);
    }
    // A read that fails midway ends that answer short; the next is whole.
    const broken = await get(port, '/broken.js');
    assert.ok(broken.error || broken.body.length < 1 << 20, 'the broken read is not passed off as whole');
    const index = await get(port, '/');
    assert.equal(index.status, 200);
    assert.equal(index.body.toString(), '<!doctype html>\n');
  } finally {
    restore();
    await new Promise((resolve) => server.close(resolve));
  }
});

test('the address printed is the one served', async () => {
  const child = spawn(process.execPath, [script, site, '0'], { stdio: ['ignore', 'ignore', 'pipe'] });
  try {
    const line = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`hung: the server printed no address within ${kHangMs / 1000} s`)), kHangMs);
      let text = '';
      child.stderr.on('data', (chunk) => {
        text += chunk;
        if (text.includes('\n')) { clearTimeout(timer); resolve(text); }
      });
      child.once('exit', (code) => { clearTimeout(timer); reject(new Error(`the server ended (${code}): ${text}`)); });
    });
    const match = line.match(/^serve-studio: .+ at (http:\/\/127\.0\.0\.1:(\d+)\/) \(Ctrl-C stops it\)\n$/);
    assert.ok(match, `the line printed: ${line}`);
    assert.equal((await get(Number(match[2]), '/')).status, 200);
  } finally {
    child.kill();
  }
});
