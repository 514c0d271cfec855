// flipset: split GIF animations and assemble them again, byte for byte as the
// flipset command line does, without decoding a picture.

/**
 * A run's report, as the command line prints it and ends with it.
 *
 * `code` tells where a run failed (0 after "no errors"):
 * - 3 the control file cannot be read; 4, 17, 25 an output cannot be made;
 * - 5, 10 a GIF the control file names is not among the files;
 * - 6-8, 11-13, 18-20 a file is not in GIF format; 14 a frame GIF has no colour table;
 * - 15, 23 a graphic control extension is not 4 bytes; 16, 28 a GIF holds an unknown block;
 * - 22, 24, 26, 34, 35 a GIF ends too soon; 30 a control record ends too soon;
 * - 27 a split met its 1000th image ("to much pictures"): a split lists at most 999;
 * - 29 a name in the control file is longer than 256 bytes; 31 a number has a character
 *   other than a leading '-' and digits;
 * - 32, 33 an output could not be written; 36 the run had not enough memory.
 */
export interface Report {
    /** The exit status the command line would end with: 0, 1 or 2. */
    status: 0 | 1 | 2;
    /** The report's code; 0 after "no errors". */
    code: number;
    /** The control-file line the report names. */
    line: number;
    /** The report exactly as the command line prints it, newlines included. */
    text: string;
}

/**
 * The first record of a control file: the header GIF, whose screen and global
 * colours the animation takes, and what changes about them.
 */
export interface Header {
    /** The header GIF's name among the files. */
    filename: string;
    /** Screen width and height; 0 or less keeps the header GIF's own. */
    sizex: number;
    sizey: number;
    /** Background colour index and pixel aspect ratio byte; negative keeps the header GIF's. */
    background: number;
    ratio: number;
    /** How often the animation repeats: 0 for ever (a split always writes 0). */
    loopcount: number;
    /** The control-file line where the record's name stands (ignored by `format`). */
    line?: number;
}

/** A frame of the animation: one frame GIF and how it is shown. */
export interface Frame {
    /** The frame GIF's name among the files; its first image is used. */
    filename: string;
    /** Where the image goes on the screen, in pixels. */
    posx: number;
    posy: number;
    /** Non-zero: the frame keeps its own colours as a local table; 0: it uses the global ones. */
    localcolor: number;
    /** What happens to the frame before the next: 0 or 1 keep it, 2 restore the background, 3 restore what was there. */
    disposal: number;
    /** 1: a viewer waits for the user's input before going on. */
    input: number;
    /** How long the frame stays, in hundredths of a second. */
    delay: number;
    /** The colour index shown as transparent; -1 for none (or the frame GIF's own). */
    transpar: number;
    /** The control-file line where the record's name stands (ignored by `format`). */
    line?: number;
}

/** A control file as records. Numbers are 32-bit integers, as the control file holds them. */
export interface Animation {
    header: Header;
    frames: Frame[];
}

export type Bytes = Uint8Array | ArrayBuffer | ArrayBufferView;

export interface SplitResult extends Report {
    /** The text of "_000_.ctr", or null when the split wrote none. */
    control: string | null;
    /** The records of "_000_.ctr", or null when the split wrote none. */
    animation: Animation | null;
    /** The input's own loop count, or null without a looping extension (the control file says 0). */
    loopCount: number | null;
    /** Every file the split leaves, by name ("_000_.gif", "_001_.gif", ..., "_000_.ctr"). */
    files: Map<string, Uint8Array>;
}

export interface AssembleResult extends Report {
    /** The animation, or null when the run failed. */
    gif: Uint8Array | null;
}

export interface ParseResult extends Report {
    /** The records, or null when the text cannot be read (the report says where). */
    animation: Animation | null;
}

/** Splits a GIF into a header GIF, one GIF per image (999 at most) and a control file. */
export function split(gif: Bytes): Promise<SplitResult>;

/** Frame GIFs copied into a module once, for many assemblies (see `keep`). */
export interface KeptFiles {
    /** Frees the module's copy of the files; assembling from them after is a TypeError. */
    release(): void;
}

/** Keeps `files` in a module of their own, so that each `assemble` from them copies only the control text in. */
export function keep(files: Map<string, Bytes> | Record<string, Bytes>): Promise<KeptFiles>;

/** Assembles the animation a control file (text, bytes or records) describes from the GIFs it names. */
export function assemble(
    control: string | Bytes | Animation,
    files: Map<string, Bytes> | Record<string, Bytes> | KeptFiles,
): Promise<AssembleResult>;

/** Reads a control text into records, as the assembler reads it. */
export function parse(control: string | Bytes): Promise<ParseResult>;

/** Writes records in the control file's columns, as a split writes them. */
export function format(animation: Animation): Promise<string>;

/** The version of the flipset core. */
export function version(): Promise<string>;

/** The API's functions, run in a worker. */
export interface Flipset {
    split: typeof split;
    assemble: typeof assemble;
    parse: typeof parse;
    format: typeof format;
    version: typeof version;
}

/** Serves the API from inside a worker (`serve(self)`); worker.mjs does it. */
export function serve(scope: {
    addEventListener(type: 'message', listener: (event: MessageEvent) => void): void;
    postMessage(message: unknown, transfer: Transferable[]): void;
}): void;

/** The API of a worker that serves it, for the page that started the worker. */
export function connect(worker: Worker): Flipset;
