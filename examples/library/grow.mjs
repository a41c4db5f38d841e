// Grows the default tree with the npm package sylvaxis and writes its three
// files into the current folder, as `sylvaxis` does: the branch and leaf
// part files and the scene, byte for byte the program's.
//   npm install ./sylvaxis-1.0.0.tgz && node grow.mjs [params.ini]
import { readFile, writeFile } from 'node:fs/promises';
import { grow } from 'sylvaxis';

const [path] = process.argv.slice(2);
const result = await grow(path ? { parameters: await readFile(path), fileName: path } : {});
process.stderr.write(result.console);
if (result.status !== 'ok') {
  process.stderr.write(result.report);
  process.exit(result.exitCode);
}
for (const name of result.fileNames) {
  // A name is a string of one character per byte.
  await writeFile(Buffer.from(name, 'latin1').toString(), result.files[name]);
}
