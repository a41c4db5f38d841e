// The package's declarations as a user's TypeScript program takes them:
// every call, its options and its result. Checked with tsc --noEmit, never run.
import { grow, mesh, load, createEngine, parameters, meshOptions, version, textToBytes } from 'sylvaxis';
import type { Result, GrowOptions } from 'sylvaxis';
import { treeObject, windUniforms, addWind } from 'sylvaxis/three';
import * as THREE from 'three';

async function main(): Promise<void> {
  const options: GrowOptions = { values: { branches: '4' }, drawViews: true, onProgress: (done: number) => done < 1e6 };
  const grown: Result = await grow(options);
  const status: 'ok' | 'refused' | 'runtime-error' | 'cancelled' | 'invalid-argument' | 'no-memory' = grown.status;
  const scene: Uint8Array = grown.files[grown.fileNames[grown.fileNames.length - 1]];
  const glb = await mesh({ scene, options: ['--lod', '--wind'], onConsole: (line: string) => console.log(line) });
  const pixels: Uint8ClampedArray | undefined = grown.frame?.rgba;
  const keys: string[] = (await parameters()).map((entry) => entry.key);
  const words: string[] = (await meshOptions()).options.map((row) => `--${row.name}`);
  const engine = await load();
  const again: Result = engine.grow({ parameters: textToBytes('# the default tree\r\n'), keep: (name) => name.endsWith('.inc') });
  const png: Uint8Array | null = again.framePng;
  const own = await createEngine({ mostFileBytes: 2 ** 20 });
  const tree = await treeObject(glb, { fov: 50 });
  const object: THREE.Object3D = tree.object;
  const lods: THREE.LOD[] = tree.lods;
  tree.uniforms.uTime.value += 0.016;
  const windless: number = addWind(object, windUniforms());
  console.log(status, pixels, keys, words, again.exitCode, png, own.version(), lods.length, windless, await version(), grown.report);
}

void main();
