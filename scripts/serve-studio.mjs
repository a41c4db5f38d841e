// Serves a site folder over HTTP on this machine only: make studio, make wind.
//   node scripts/serve-studio.mjs SITE [PORT]      (PORT 8000 by default; 0 picks a free one)
// Files only, never a listing; nothing outside SITE. The browser tests serve
// the site through serveSite() from here, so they load it as a user does.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.ini': 'text/plain; charset=utf-8',
};

// The answer to a file that cannot be served, by why it cannot.
function statusOfError(error) {
  if (error?.code === 'ENOENT' || error?.code === 'ENOTDIR' || error?.code === 'ELOOP') return 404;
  if (error?.code === 'EACCES' || error?.code === 'EPERM') return 403;
  return 500;
}

// Resolves with the listening server; server.address().port is its port.
// Every request gets an answer, whatever it asks and whatever the file
// system does meanwhile, and the server runs on.
export function serveSite(root, port = 8000, host = '127.0.0.1') {
  const base = fs.realpathSync(root);
  const server = http.createServer((request, response) => {
    const fail = (code) => {
      if (response.headersSent) {
        response.destroy();
        return;
      }
      response.writeHead(code, { 'Content-Type': 'text/plain; charset=utf-8' });
      response.end(`${code}\n`);
    };
    try {
      serve(request, response, fail);
    } catch {
      fail(500);
    }
  });

  function serve(request, response, fail) {
    if (request.method !== 'GET' && request.method !== 'HEAD') return fail(405);
    let name;
    try {
      name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    } catch {
      return fail(400);
    }
    // No file name holds a NUL; the file system's calls refuse one outright.
    if (name.includes('\0')) return fail(400);
    if (name.endsWith('/')) name += 'index.html';
    const file = path.join(base, path.normalize(name));
    fs.realpath(file, (error, real) => {
      if (error) return fail(statusOfError(error));
      if (real !== base && !real.startsWith(base + path.sep)) return fail(404);
      // Opened first and then looked at, so that what is sent is what was
      // looked at; without blocking, so that a FIFO is only looked at.
      fs.open(real, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK, (openError, fd) => {
        if (openError) return fail(statusOfError(openError));
        const done = () => fs.close(fd, () => {});
        fs.fstat(fd, (statError, stat) => {
          if (statError || !stat.isFile()) {
            done();
            return fail(statError ? statusOfError(statError) : 404);
          }
          if (request.method === 'HEAD') {
            done();
            response.writeHead(200, headers(real, stat));
            return response.end();
          }
          // A read that fails once the answer has begun ends it short, as
          // a broken transfer: the client sees fewer bytes than it was told.
          const stream = fs.createReadStream(null, { fd, autoClose: true });
          stream.once('error', () => response.destroy());
          response.once('close', () => stream.destroy());
          response.writeHead(200, headers(real, stat));
          stream.pipe(response);
        });
      });
    });
    return undefined;
  }

  function headers(real, stat) {
    return {
      'Content-Type': kTypes[path.extname(real)] ?? 'application/octet-stream',
      'Content-Length': stat.size,
      'Cache-Control': 'no-cache',
      'X-Content-Type-Options': 'nosniff',
      // Cross-origin isolated, so that the page shares memory with the
      // engine's worker and gives a superseded grow up without ending the
      // worker (studio/grower.js); the site is one origin, so nothing it
      // loads needs more.
      'Cross-Origin-Opener-Policy': 'same-origin',
      'Cross-Origin-Embedder-Policy': 'require-corp',
    };
  }

  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve(server));
  });
}

// The site's own name, the title of its index.html: the Studio and the wind
// page are served alike and each is named as it names itself.
export function siteTitle(root) {
  try {
    const page = fs.readFileSync(path.join(root, 'index.html'), 'utf8');
    const title = /<title>([^<]*)<\/title>/.exec(page);
    if (title && title[1].trim()) return title[1].trim();
  } catch {
    // No page to name it by.
  }
  return 'the site';
}

if (process.argv[1] && fs.realpathSync(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [root, port = '8000'] = process.argv.slice(2);
  if (!root || !/^\d+$/.test(port)) {
    process.stderr.write('usage: serve-studio.mjs SITE [PORT]\n');
    process.exit(2);
  }
  serveSite(root, Number(port)).then(
    (server) => {
      // The address it listens on, as it is: a name could lead a browser to
      // another family's address first, and to another server there.
      process.stderr.write(`serve-studio: ${siteTitle(root)} at http://127.0.0.1:${server.address().port}/ (Ctrl-C stops it)\n`);
    },
    (error) => {
      process.stderr.write(`serve-studio: cannot serve on port ${port}: ${error.message}\n`);
      process.exit(1);
    },
  );
}
