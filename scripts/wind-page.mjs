// Assembles the wind page's site: the page of examples/wind/, the sway of
// the npm package's sylvaxis/three, three.js's files from an npm folder that holds the Studio's packages
// (studio/package-lock.json), and a .glb of sylvaxis-mesh --wind as
// tree.glb. Nothing is fetched from elsewhere, so the page works offline.
//   node scripts/wind-page.mjs SITE NPM GLB      (SITE must not exist yet)
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

// The three.js files the page imports, and the licence that goes with them.
const kThree = [
  'LICENSE', 'build/three.module.js', 'build/three.core.js',
  'examples/jsm/controls/OrbitControls.js', 'examples/jsm/loaders/GLTFLoader.js',
  'examples/jsm/libs/meshopt_decoder.module.js',
  'examples/jsm/utils/BufferGeometryUtils.js', 'examples/jsm/utils/SkeletonUtils.js',
];

export function assembleWindPage(site, npm, glb) {
  fs.mkdirSync(site);
  for (const name of ['wind.js', 'wind.css']) {
    fs.copyFileSync(path.join(top, 'examples', 'wind', name), path.join(site, name));
  }
  // The sway: the npm package's sylvaxis/three, as the Studio's 3-D view has it.
  fs.mkdirSync(path.join(site, 'sylvaxis'));
  fs.copyFileSync(path.join(top, 'npm', 'sylvaxis', 'three.js'), path.join(site, 'sylvaxis', 'three.js'));
  // The page, with the hash of its import map in its content security policy.
  let page = fs.readFileSync(path.join(top, 'examples', 'wind', 'index.html'), 'utf8');
  const map = page.match(/<script type="importmap">([\s\S]*?)<\/script>/)[1];
  const hash = crypto.createHash('sha256').update(map, 'utf8').digest('base64');
  fs.writeFileSync(path.join(site, 'index.html'), page.replace('IMPORT-MAP-HASH', `'sha256-${hash}'`));
  const three = path.join(npm, 'node_modules', 'three');
  for (const file of kThree) {
    fs.mkdirSync(path.dirname(path.join(site, 'three', file)), { recursive: true });
    fs.copyFileSync(path.join(three, file), path.join(site, 'three', file));
  }
  fs.copyFileSync(glb, path.join(site, 'tree.glb'));
}

if (process.argv[1] && fs.realpathSync(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [site, npm, glb] = process.argv.slice(2);
  if (!site || !npm || !glb) {
    process.stderr.write('usage: wind-page.mjs SITE NPM GLB\n');
    process.exit(2);
  }
  try {
    assembleWindPage(site, npm, glb);
  } catch (error) {
    process.stderr.write(`wind-page: ${error.message}\n`);
    process.exit(1);
  }
}
