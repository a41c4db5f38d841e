// Types of sylvaxis/three.
import type { IUniform, LOD, Material, Object3D } from 'three';
import type { GLTF } from 'three/examples/jsm/loaders/GLTFLoader.js';
import type { Result } from './index.js';

export interface WindUniforms {
  uTime: IUniform<number>;
  uStrength: IUniform<number>;
  uHeight: IUniform<number>;
  [name: string]: IUniform<number>;
}

export function windUniforms(): WindUniforms;
export function windMaterial<M extends Material>(material: M, uniforms: WindUniforms): M;
export function addWind(model: Object3D, uniforms: WindUniforms): number;
export function levelsOf(gltf: GLTF): Promise<{ first: Object3D; levels: Object3D[]; coverage: number[] }[]>;
export function coverageDistance(height: number, coverage: number, fov: number): number;

export interface TreeObjectOptions {
  /** The camera's vertical field of view in degrees, for the levels' distances (50). */
  fov?: number;
  /** Make each level set a THREE.LOD (true), or keep the levels apart, hidden but the first. */
  levels?: boolean;
  /** Give the materials the sway (true). */
  wind?: boolean;
  /** sylvaxis-mesh's options for a grow result (["--lod", "--wind"]). */
  meshOptions?: string[];
}

export interface Tree {
  object: Object3D;
  lods: LOD[];
  uniforms: WindUniforms;
  /** Meshes without wind data. */
  windless: number;
  gltf: GLTF;
}

/** The tree of a .glb's bytes, a mesh() result holding one, or a grow() result. */
export function treeObject(source: ArrayBuffer | ArrayBufferView | Result, options?: TreeObjectOptions): Promise<Tree>;
