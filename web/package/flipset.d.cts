// flipset for require(): the same asynchronous functions as the module.
import type { Animation, AssembleOptions, AssembleResult, Bytes, Files, Flipset, InsertOptions, KeptFiles, LookResult, Name, ParseResult, RunOptions, Selection, SplitOptions, SplitResult, WorkerLike } from './flipset.js' with { 'resolution-mode': 'import' };

export type { Animation, AssembleOptions, AssembleResult, Bytes, Extension, Files, Flipset, Frame, Header, InsertOptions, KeptFiles, LookResult, Name, ParseResult, Progress, RemoteKeptFiles, Report, RunOptions, Selection, SplitOptions, SplitResult, TransferOptions } from './flipset.js' with { 'resolution-mode': 'import' };

export declare function split(gif: Bytes, options?: SplitOptions): Promise<SplitResult>;
export declare function keep(files: Files): Promise<KeptFiles>;
export declare function assemble(control: string | Bytes | Animation, files: Files | KeptFiles,
                                 options?: AssembleOptions): Promise<AssembleResult>;
export declare function look(gif: Bytes, options?: RunOptions): Promise<LookResult>;
type Edit<A extends unknown[]> = (animation: Animation, ...args: A) => Promise<number>;
export declare const retime: Edit<[factor: number, options?: { selection?: Selection; allowFast?: boolean }]>;
export declare const setRate: Edit<[fps: number, options?: { selection?: Selection; allowFast?: boolean }]>;
export declare const setDelay: Edit<[delay: number, options?: { selection?: Selection }]>;
export declare const reverse: Edit<[options?: { selection?: Selection }]>;
export declare const keepFrames: Edit<[selection: Selection, options?: { keepTime?: boolean }]>;
export declare const dropFrames: Edit<[selection: Selection, options?: { keepTime?: boolean }]>;
export declare const pingPong: Edit<[]>;
export declare const duplicate: Edit<[options?: { selection?: Selection }]>;
export declare const move: Edit<[selection: Selection, to: number]>;
export declare const removeRepeats: Edit<[files: Files]>;
export declare const insert: Edit<[files: Map<Name, Bytes>, at: number, other: Animation, otherFiles: Files, options?: InsertOptions]>;
export declare const concat: Edit<[files: Map<Name, Bytes>, other: Animation, otherFiles: Files, options?: InsertOptions]>;
export declare function parse(control: string | Bytes): Promise<ParseResult>;
export declare function format(animation: Animation): Promise<string>;
export declare function version(): Promise<string>;
export declare function startWorkers(count?: number): Promise<Flipset>;
/** The API of workers that serve it (worker.mjs); under require() a promise of it. */
export declare function connect(workers: WorkerLike | WorkerLike[]): Promise<Flipset>;
