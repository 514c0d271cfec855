// flipset for require(): the same asynchronous functions as the module.
import type { Animation, AssembleResult, Bytes, Flipset, KeptFiles, ParseResult, SplitOptions, SplitResult } from './flipset.js';

export type { Animation, AssembleResult, Bytes, Flipset, Frame, Header, KeptFiles, ParseResult, RemoteKeptFiles, Report, SplitOptions, SplitResult, TransferOptions } from './flipset.js';

export declare function split(gif: Bytes, options?: SplitOptions): Promise<SplitResult>;
export declare function keep(files: Map<string, Bytes> | Record<string, Bytes>): Promise<KeptFiles>;
export declare function assemble(
    control: string | Bytes | Animation,
    files: Map<string, Bytes> | Record<string, Bytes> | KeptFiles,
): Promise<AssembleResult>;
export declare function parse(control: string | Bytes): Promise<ParseResult>;
export declare function format(animation: Animation): Promise<string>;
export declare function version(): Promise<string>;
export declare function startWorkers(count?: number): Promise<Flipset>;
