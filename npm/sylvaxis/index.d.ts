// Types of the sylvaxis package: the library's C interface (sylvaxis.h) in
// WebAssembly. Strings hold one character per byte (Latin-1).

/** Bytes a call takes: a Uint8Array, any view or buffer, or a string. */
export type Bytes = Uint8Array | ArrayBuffer | ArrayBufferView | string;

export type Status = 'ok' | 'refused' | 'runtime-error' | 'cancelled' | 'invalid-argument' | 'no-memory';

/** The outcome of one call. */
export interface Result {
  status: Status;
  /** The exit code the program would end with: 0, 1, 255 or the runtime error's code. */
  exitCode: number;
  /** The lines the program would end with on a fault, each ended by "\n"; "" when it succeeded. */
  report: string;
  /** Every console line of the call, each ended by "\n". */
  console: string;
  /** The files the call made, by name. */
  files: Record<string, Uint8Array>;
  /** Their names, in the order the call made them. */
  fileNames: string[];
  /** A grow's three views (drawViews), or null. */
  frame: { width: number; height: number; rgba: Uint8ClampedArray } | null;
  /** The same as the PNG file of the program's snapshot, or null. */
  framePng: Uint8Array | null;
  /** What the call's JSON adds (the scene's name, the record counts, the tree's names...). */
  [fact: string]: unknown;
}

export interface CallOptions {
  /** After every `progressEvery` records (grow) or every stage (mesh); false cancels the call. */
  onProgress?: (done: number) => boolean | void;
  /** Each console line as it is written, without its line end. */
  onConsole?: (line: string) => void;
  /** Threads: 0 for the default. The engine has one. */
  threads?: number;
  /** Which files are copied out of the engine into `files` (all by default); the rest are only named. */
  keep?: (name: string) => boolean;
}

export interface GrowOptions extends CallOptions {
  /** The parameter file's bytes; neither this nor `values` grows the default tree. */
  parameters?: Bytes;
  /** The parameter values by key (the rest keep their defaults), written as the canonical file. */
  values?: Record<string, string>;
  /** The name the parameter file has for its warnings (as `sylvaxis NAME` names it). */
  fileName?: string;
  /** Draw the three views into `frame`. */
  drawViews?: boolean;
  progressEvery?: number;
}

export interface MeshOptions extends CallOptions {
  /** The scene's bytes. */
  scene: Bytes;
  /** The scene's name, as sylvaxis-mesh is given it (default "treedefl.inc"). */
  sceneName?: string;
  /** The output's name, whose extension picks the format (default "tree.glb"). */
  output?: string;
  /** sylvaxis-mesh's options as its command line gives them, a word each ("--lod"). */
  options?: string[];
  /** Files the options name ({ "leaf.png": bytes }), beside the scene. */
  inputs?: Record<string, Bytes>;
}

export interface Parameter {
  key: string;
  kind: 'text' | 'real' | 'integer';
  default: string;
  meaning: string;
  limits: string;
  min: number;
  max: number;
  step: number;
}

export interface MeshOption {
  name: string;
  kind: string;
  default: string;
  min: number | null;
  max: number | null;
  minIsExclusive: boolean;
  choices: string[];
  formats: string[];
  meaning: string;
}

export interface MeshOptionTable {
  formats: string[];
  options: MeshOption[];
}

export interface Reading extends Result {
  reading?: {
    values: Record<string, string>;
    lineEnds: 'crlf' | 'lf' | 'none';
    lastLineIsParameter: boolean;
  };
}

export interface Written extends Result {
  /** The parameter file, or null when a value was refused. */
  bytes: Uint8Array | null;
  refusedKey?: string;
}

/** The engine's calls, synchronous, over its one instance. */
export interface Engine {
  version(): string;
  /** What `sylvaxis --version` prints: the title, the version and the arithmetic. */
  versionText(): string;
  apiVersion(): number;
  parameters(): Parameter[];
  meshOptions(): MeshOptionTable;
  defaultParameterFile(): Uint8Array;
  parameterOfLine(line: string): string | null;
  writeParameters(values?: Record<string, string>): Written;
  readParameters(options?: GrowOptions): Reading;
  grow(options?: GrowOptions): Result;
  mesh(options: MeshOptions): Result;
}

export interface LoadOptions {
  /** The .wasm's bytes or compiled module, when the caller has them. */
  wasm?: BufferSource | WebAssembly.Module;
  /** Where the .wasm is (beside this module by default). */
  wasmUrl?: string | URL;
  /** What one call's files hold together in the engine's memory (512 MiB). */
  mostFileBytes?: number;
}

/** The module's one engine, made at the first call; options count only then. */
export function load(options?: LoadOptions): Promise<Engine>;
/** An engine over an instance of its own, apart from the module's. */
export function createEngine(options?: LoadOptions): Promise<Engine>;
export function grow(options?: GrowOptions): Promise<Result>;
export function mesh(options: MeshOptions): Promise<Result>;
export function readParameters(options?: GrowOptions): Promise<Reading>;
export function writeParameters(values?: Record<string, string>): Promise<Written>;
export function parameters(): Promise<Parameter[]>;
export function meshOptions(): Promise<MeshOptionTable>;
export function defaultParameterFile(): Promise<Uint8Array>;
export function version(): Promise<string>;
export function bytesToText(bytes: Uint8Array): string;
export function textToBytes(text: Bytes): Uint8Array;
