// flipset for require(): the same asynchronous functions as the module.
import type { Animation, AssembleResult, Bytes, KeptFiles, ParseResult, SplitResult } from './flipset.js';

export type { Animation, AssembleResult, Bytes, Frame, Header, KeptFiles, ParseResult, Report, SplitResult } from './flipset.js';

export declare function split(gif: Bytes): Promise<SplitResult>;
export declare function keep(files: Map<string, Bytes> | Record<string, Bytes>): Promise<KeptFiles>;
export declare function assemble(
    control: string | Bytes | Animation,
    files: Map<string, Bytes> | Record<string, Bytes> | KeptFiles,
): Promise<AssembleResult>;
export declare function parse(control: string | Bytes): Promise<ParseResult>;
export declare function format(animation: Animation): Promise<string>;
export declare function version(): Promise<string>;
