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

/** A name: a string when its bytes are UTF-8, else the bytes. */
export type Name = string | Uint8Array;

/**
 * The first record of a control file: the header GIF, whose screen and global
 * colours the animation takes, and what changes about them.
 */
export interface Header {
    /** The header GIF's name among the files. */
    filename: Name;
    /** Screen width and height; 0 or less keeps the header GIF's own. */
    sizex: number;
    sizey: number;
    /** Background colour index and pixel aspect ratio byte; negative keeps the header GIF's. */
    background: number;
    ratio: number;
    /**
     * Repetitions after the first (the looping extension's count): 0 for ever, 3 plays four
     * times; null: no looping extension, the animation plays once (a control text says 0).
     */
    loopcount: number | null;
    /** The control-file line where the record's name stands (ignored by `format`). */
    line?: number;
    /** The header GIF's own screen, when known (read only). */
    screenWidth?: number | null;
    screenHeight?: number | null;
}

/** A frame of the animation: one frame GIF and how it is shown. */
export interface Frame {
    /** The frame GIF's name among the files; its first image is used. */
    filename: Name;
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
    /** The colour index shown as transparent; -1 the frame GIF's own; below -1 none. */
    transpar: number;
    /** The control-file line where the record's name stands (ignored by `format`). */
    line?: number;
    /** Facts read from the GIF's block headers (read only; null while unknown). */
    width?: number | null;
    height?: number | null;
    /** It had a colour table of its own. */
    ownColors?: boolean | null;
    /** It has a transparent colour, as the records say. */
    transparent?: boolean | null;
    /** It draws over what the frames before it left on the screen. */
    depends?: boolean | null;
}

/** An extension the GIF carried: a comment (0xFE), an application extension (0xFF), plain text (0x01). */
export interface Extension {
    label: number;
    /** The index of the frame it stands before; the frame count: after the last. */
    before: number;
    /** Its sub-blocks as they stand in the GIF, each count byte and its bytes, and the closing zero. */
    bytes: Uint8Array;
}

/** A control file as records. Numbers are 32-bit integers, as the control file holds them. */
export interface Animation {
    header: Header;
    frames: Frame[];
    /** Extensions written back by an assembly from records. */
    extensions?: Extension[];
}

/** How far a run has got, and whether to go on (false stops it, report 37). */
export type Progress = (frames: number, bytes: number) => boolean | void;

export interface RunOptions {
    onProgress?: Progress;
    /** Stops the run; the call rejects with the signal's reason. */
    signal?: AbortSignal;
}

export type Bytes = Uint8Array | ArrayBuffer | ArrayBufferView;

export interface SplitResult extends Report {
    /** The text of "_000_.ctr", or null when the split wrote none. */
    control: string | null;
    /** The records of "_000_.ctr", or null when the split wrote none. */
    animation: Animation | null;
    /** The input's own loop count, or null without a looping extension (the control file says 0). */
    loopCount: number | null;
    /**
     * Every file the split leaves, by name ("_000_.ctr", "_000_.gif", "_001_.gif", ...), each
     * a Uint8Array over a buffer of its own that holds its bytes and nothing else; null with
     * `files: false`.
     */
    files: Map<string, Uint8Array> | null;
    /** With `keep: true`: the same files, left in the module for assemblies. */
    kept?: KeptFiles;
}

export interface SplitOptions extends RunOptions {
    /** Lend the files as views of the module's memory, right until the next call on this thread. */
    view?: boolean;
    /** Also leave the files in the module, as `kept`, for assembling from them. */
    keep?: boolean;
    /** false: copy no file out (`files` is null); the control text and records still come. */
    files?: boolean;
}

/** How bytes go to a worker: `transfer: true` hands the caller's own buffers over, detaching them. */
export interface TransferOptions {
    transfer?: boolean;
}

export interface AssembleResult extends Report {
    /** The animation, in a buffer of its own, or null when the run failed. */
    gif: Uint8Array | null;
}

export interface ParseResult extends Report {
    /** The records, or null when the text cannot be read (the report says where). */
    animation: Animation | null;
}

/**
 * Splits a GIF into a header GIF, one GIF per image (999 at most) and a control file.
 * The input is read at the call.
 */
export function split(gif: Bytes, options?: SplitOptions): Promise<SplitResult>;

/** Frame GIFs copied into a module once, for many assemblies (see `keep`). */
export interface KeptFiles {
    /** Copies of the files kept, by name, each in a buffer of its own; a TypeError once released. */
    files(): Promise<Map<Name, Uint8Array>>;
    /** Frees the module's copy of the files; assembling from them after is a TypeError. */
    release(): void;
}

/** Keeps `files` in a module of their own, so that each `assemble` from them copies only the control text in. */
export function keep(files: Files): Promise<KeptFiles>;

export interface AssembleOptions extends RunOptions {
    /** Lend the animation as a view of the module's memory, right until the next call on this thread. */
    view?: boolean;
    /** Leave the records' extensions out. */
    dropExtensions?: boolean;
}

/** Files by name: a Map (whose names may be bytes) or a plain object. */
export type Files = Map<Name, Bytes> | Record<string, Bytes>;

/**
 * Assembles the animation a control file (text, bytes or records) describes from the GIFs it
 * names. Records are checked first: a value a GIF cannot hold is a RangeError naming the record
 * and the field.
 */
export function assemble(control: string | Bytes | Animation, files: Files | KeptFiles,
                         options?: AssembleOptions): Promise<AssembleResult>;

export interface LookResult extends Report {
    animation: Animation | null;
}

/** The records and facts of a GIF, as `split` gives them, without writing a file. */
export function look(gif: Bytes, options?: RunOptions): Promise<LookResult>;

/** Frames by index (from 0), or a function of the index. */
export type Selection = readonly number[] | ReadonlySet<number> | ((index: number) => boolean);

/** The edits resolve to the number of frames that draw over others and now follow another picture. */
export function retime(animation: Animation, factor: number,
                       options?: { selection?: Selection; allowFast?: boolean }): Promise<number>;
export function setRate(animation: Animation, fps: number,
                        options?: { selection?: Selection; allowFast?: boolean }): Promise<number>;
export function setDelay(animation: Animation, delay: number, options?: { selection?: Selection }): Promise<number>;
export function reverse(animation: Animation, options?: { selection?: Selection }): Promise<number>;
export function keepFrames(animation: Animation, selection: Selection, options?: { keepTime?: boolean }): Promise<number>;
export function dropFrames(animation: Animation, selection: Selection, options?: { keepTime?: boolean }): Promise<number>;
export function pingPong(animation: Animation): Promise<number>;
export function duplicate(animation: Animation, options?: { selection?: Selection }): Promise<number>;
export function move(animation: Animation, selection: Selection, to: number): Promise<number>;
export function removeRepeats(animation: Animation, files: Files): Promise<number>;
export interface InsertOptions {
    place?: 'top-left' | 'centre' | 'center';
}
export function insert(animation: Animation, files: Map<Name, Bytes>, at: number, other: Animation,
                       otherFiles: Files, options?: InsertOptions): Promise<number>;
export function concat(animation: Animation, files: Map<Name, Bytes>, other: Animation,
                       otherFiles: Files, options?: InsertOptions): Promise<number>;

/** Reads a control text into records, as the assembler reads it. */
export function parse(control: string | Bytes): Promise<ParseResult>;

/** Writes records in the control file's columns, as a split writes them. */
export function format(animation: Animation): Promise<string>;

/** The version of the flipset core. */
export function version(): Promise<string>;

/** Files kept in a worker (see `keep`); they are assembled in that worker. */
export interface RemoteKeptFiles {
    /** Frees the worker's copy of the files. */
    release(): void;
}

/** The API's functions, run in one or more workers. */
export interface Flipset {
    split(gif: Bytes, options?: SplitOptions & TransferOptions): Promise<
        Omit<SplitResult, 'kept'> & { kept?: RemoteKeptFiles }>;
    assemble(control: string | Bytes | Animation, files: Files | RemoteKeptFiles,
             options?: AssembleOptions & TransferOptions): Promise<AssembleResult>;
    look(gif: Bytes, options?: RunOptions): Promise<LookResult>;
    keep(files: Files, options?: TransferOptions): Promise<RemoteKeptFiles>;
    parse: typeof parse;
    format: typeof format;
    version: typeof version;
    /** Ends the workers; calls waiting are rejected. */
    close(): void;
}

/** What `serve` needs of a worker's scope: a browser worker's `self`, or Node.js's `parentPort`. */
export interface WorkerScope {
    addEventListener(type: 'message', listener: (event: { data: any }) => void): void;
    postMessage(message: unknown, transfer: Transferable[]): void;
    postMessage(message: unknown): void;
}

/** What `connect` needs of a worker: a browser's Worker, or Node.js's worker_threads Worker. */
export type WorkerLike =
    | { postMessage(message: unknown, transfer: Transferable[]): void; terminate(): unknown;
        addEventListener(type: string, listener: (event: any) => void): void }
    | { postMessage(message: unknown, transfer: readonly any[]): void; terminate(): unknown;
        on(type: string, listener: (value: any) => void): unknown };

/** Serves the API from inside a worker (`serve(self)`, or Node.js's `parentPort`); worker.mjs does it. */
export function serve(scope: WorkerScope): void;

/** The API of one or more workers that serve it, for the thread that started them. */
export function connect(workers: WorkerLike | WorkerLike[]): Flipset;

/** Node.js only: starts `count` worker threads (2 by default) and connects to them. */
export function startWorkers(count?: number): Promise<Flipset>;
