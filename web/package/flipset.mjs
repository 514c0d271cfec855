// flipset for JavaScript: splits GIF animations into frames and a control file,
// and assembles them again, byte for byte as the flipset command line does,
// without decoding a picture. Every call is one run of the library in memory:
// the caller's bytes go in, the files come back, and no file system lies in
// between, so a control file's names reach only the files the caller gave.
import createCore from './flipset-core.mjs';

// ---- The thread's module ----
// Each thread (the page, a worker) runs its calls in one long-lived module.
// Starting one costs milliseconds, and memory it has grown once is cheap to
// use again, where memory touched for the first time costs many times more;
// so the module stays, and so does its memory. A module that had to grow past
// RECYCLE_BYTES for a call is left behind after it, so that one very large
// call does not hold its memory for ever: the next call starts a new one.
// Calls run synchronously in their module, so one module per thread is all
// a thread can use, and results are copied out before a call returns.
const RECYCLE_BYTES = 512 * 1024 * 1024;
// The most memory a module may have (its build's MAXIMUM_MEMORY), minus room
// for the module's own data; a call that cannot fit is refused up front.
const MEMORY_BYTES = 4 * 1024 * 1024 * 1024 - 64 * 1024 * 1024;

let live = null;

class Module {
    constructor() {
        this.m = null;
        // What the last call handed out as views of this module's memory
        // (`view: true`): freed by the next call, once its inputs are in.
        this.lease = null;
        this.ready = createCore().then((m) => {
            this.m = m;
            return this;
        });
    }
}

// Frees what the last call lent out as views; called by each call once its
// own inputs are in the module, so they may be those very views.
function endLease(module) {
    const lease = module.lease;
    module.lease = null;
    if (lease === null)
        return;
    if (lease.set)
        module.m._flipset_files_free(lease.set);
    if (lease.gif)
        module.m._flipset_free(lease.gif);
}

function threadModule() {
    live ??= new Module();
    return live;
}

// After a call: a module grown past the limit is replaced for the next call.
// Files kept in it (see `keep`) keep it alive until they are released.
function afterCall(module) {
    if (module === live && module.m.HEAPU8.length > RECYCLE_BYTES)
        live = null;
}

// Runs `work(module, ...inputs)` in the thread's module. When the module is
// running already, everything happens now, before the caller's next line: the
// caller's bytes are read at the call. Before the module has started, the
// inputs are copied first (`copyInputs`), for the same reason.
function inModule(work, inputs, copyInputs) {
    const module = threadModule();
    if (module.m !== null) {
        try {
            return Promise.resolve(work(module, inputs));
        } catch (error) {
            return Promise.reject(error);
        } finally {
            afterCall(module);
        }
    }
    let copies;
    try {
        copies = copyInputs(inputs);
    } catch (error) {
        return Promise.reject(error);
    }
    return module.ready.then(() => {
        try {
            return work(module, copies);
        } finally {
            afterCall(module);
        }
    });
}

// The C API's records, as the module lays them out (pinned by its build).
const REPORT_BYTES = 172;
const NAME_BYTES = 257;
const HEADER_FIELDS = ['sizex', 'sizey', 'background', 'ratio', 'loopcount', 'line'];
const FRAME_FIELDS = ['posx', 'posy', 'localcolor', 'disposal', 'input', 'delay', 'transpar', 'line'];
const FIELDS_AT = 260;
const FRAME_BYTES = 292;
const FRAME_COUNT_AT = 284;
const FRAMES_AT = 288;

const utf8 = new TextEncoder();
const latin1 = new TextDecoder('latin1');

// Pointers above 2 GiB come back from the module as negative numbers.
const unsigned = (pointer) => pointer >>> 0;

// The bytes of a Uint8Array (a Node.js Buffer is one), an ArrayBuffer or any
// other view, without copying them. A detached buffer is no input at all.
function bytesOf(what, value) {
    let bytes;
    if (value instanceof ArrayBuffer)
        bytes = value;
    else if (ArrayBuffer.isView(value))
        bytes = value;
    else
        throw new TypeError(`${what} must be a Uint8Array, an ArrayBuffer or a Buffer`);
    try {
        // Making a view of a detached buffer throws; reading one would pass
        // for an empty file.
        return bytes instanceof ArrayBuffer
            ? new Uint8Array(bytes)
            : new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    } catch {
        throw new TypeError(`${what} is a detached buffer`);
    }
}

// Memory of the module's, freed when the call is over.
class Allocations {
    constructor(m) {
        this.m = m;
        this.pointers = [];
    }
    bytes(count) {
        const pointer = unsigned(this.m._malloc(Math.max(count, 1)));
        if (pointer === 0)
            throw new OutOfMemory();
        this.pointers.push(pointer);
        return pointer;
    }
    copy(bytes) {
        const pointer = this.bytes(bytes.length);
        put(this.m, bytes, pointer);
        return pointer;
    }
    free() {
        for (const pointer of this.pointers)
            this.m._free(pointer);
        this.pointers = [];
    }
}

// Bytes that are a view of the module's own memory (a result lent out with
// `view: true`) are taken as their place in it, which stays right when the
// memory grows and the view itself is cut off.
function sourceIn(m, bytes) {
    return bytes.buffer === m.HEAPU8.buffer ? { at: bytes.byteOffset, length: bytes.length } : bytes;
}

// Copies bytes, or a place in the module's memory, to `pointer`.
function put(m, bytes, pointer) {
    if (bytes instanceof Uint8Array || Array.isArray(bytes))
        m.HEAPU8.set(bytes, pointer);
    else
        m.HEAPU8.copyWithin(pointer, bytes.at, bytes.at + bytes.length);
}

// The report of a call whose module could not get the memory for its run, as
// the library gives it.
const NO_MEMORY = { status: 1, code: 36, line: 1, text: '\nerror in line 1 (36)  not enough memory\n' };

class OutOfMemory extends Error {}

// A call whose bytes cannot fit in a module at all gets code 36 at once,
// rather than after growing the module as far as it goes.
function fits(total) {
    return total <= MEMORY_BYTES;
}

function readReport(m, pointer) {
    const text = m.HEAPU8.subarray(pointer + 12, pointer + REPORT_BYTES);
    const end = text.indexOf(0);
    return {
        status: m.HEAP32[pointer >>> 2],
        code: m.HEAP32[(pointer + 4) >>> 2],
        line: m.HEAP32[(pointer + 8) >>> 2],
        text: latin1.decode(text.subarray(0, end < 0 ? text.length : end)),
    };
}

function readName(m, pointer) {
    const bytes = m.HEAPU8.subarray(pointer, pointer + NAME_BYTES);
    const end = bytes.indexOf(0);
    return new TextDecoder().decode(bytes.subarray(0, end < 0 ? bytes.length : end));
}

function readRecord(m, pointer, fields) {
    const record = { filename: readName(m, pointer) };
    fields.forEach((field, i) => {
        record[field] = m.HEAP32[(pointer + FIELDS_AT + 4 * i) >>> 2];
    });
    return record;
}

function readAnimation(m, pointer) {
    const count = m.HEAPU32[(pointer + FRAME_COUNT_AT) >>> 2];
    const frames = m.HEAPU32[(pointer + FRAMES_AT) >>> 2];
    const animation = { header: readRecord(m, pointer, HEADER_FIELDS), frames: new Array(count) };
    for (let i = 0; i < count; ++i)
        animation.frames[i] = readRecord(m, frames + i * FRAME_BYTES, FRAME_FIELDS);
    return animation;
}

// Reads a control text (bytes) through the core's own reader.
function parseIn(m, bytes) {
    const memory = new Allocations(m);
    try {
        const text = memory.copy(bytes);
        const out = memory.bytes(4);
        const report = memory.bytes(REPORT_BYTES);
        m._flipset_parse(text, bytes.length, out, report);
        const result = readReport(m, report);
        const animation = m.HEAPU32[out >>> 2];
        result.animation = animation === 0 ? null : readAnimation(m, animation);
        m._flipset_animation_free(animation);
        return result;
    } finally {
        memory.free();
    }
}

// A record's number: what the control file's columns can hold, a 32-bit integer.
function numberOf(where, value) {
    if (typeof value !== 'number' || !Number.isInteger(value))
        throw new TypeError(`${where} must be an integer`);
    if (value < -0x80000000 || value > 0x7FFFFFFF)
        throw new RangeError(`${where} does not fit a control file's 32-bit number: ${value}`);
    return value;
}

function writeRecord(m, pointer, record, fields, where) {
    if (record === null || typeof record !== 'object')
        throw new TypeError(`${where} must be an object`);
    if (typeof record.filename !== 'string')
        throw new TypeError(`${where}.filename must be a string`);
    const name = utf8.encode(record.filename);
    if (name.length >= NAME_BYTES)
        throw new TypeError(`${where}.filename is longer than a control file's 256 bytes`);
    m.HEAPU8.set(name, pointer);
    fields.forEach((field, i) => {
        if (field !== 'line')
            m.HEAP32[(pointer + FIELDS_AT + 4 * i) >>> 2] =
                numberOf(`${where}.${field}`, record[field]);
    });
}

// Records into the control file's columns, through the core's own writer.
function formatIn(m, animation) {
    try {
        return formatRecords(m, animation);
    } catch (error) {
        if (error instanceof OutOfMemory)
            throw new RangeError('flipset: not enough memory for the control text');
        throw error;
    }
}

function formatRecords(m, animation) {
    if (animation === null || typeof animation !== 'object' || !Array.isArray(animation.frames))
        throw new TypeError('format: animation must be { header, frames: [...] }');
    const count = animation.frames.length;
    const pointer = unsigned(m._flipset_animation_new(count));
    if (pointer === 0)
        throw new RangeError('flipset: not enough memory');
    const memory = new Allocations(m);
    try {
        writeRecord(m, pointer, animation.header, HEADER_FIELDS, 'header');
        const frames = m.HEAPU32[(pointer + FRAMES_AT) >>> 2];
        animation.frames.forEach((frame, i) => {
            writeRecord(m, frames + i * FRAME_BYTES, frame, FRAME_FIELDS, `frames[${i}]`);
        });
        const text = memory.bytes(4);
        const size = memory.bytes(4);
        const result = m._flipset_format(pointer, text, size);
        if (result > 0) {
            const where = result === 1 ? 'header' : `frames[${result - 2}]`;
            throw new TypeError(`${where}.filename cannot stand in a control file: ` +
                                'a name is 1 to 256 bytes without blanks, control characters or ";"');
        }
        if (result !== 0)
            throw new RangeError('flipset: not enough memory');
        const textPointer = m.HEAPU32[text >>> 2];
        const bytes = m.HEAPU8.slice(textPointer, textPointer + m.HEAPU32[size >>> 2]);
        m._flipset_free(textPointer);
        return bytes;
    } finally {
        memory.free();
        m._flipset_animation_free(pointer);
    }
}

// Whether a control file can name `name` (UTF-8 bytes): 1 to 256 bytes with
// no blank, control character or ';'. Other names are left out of a run.
function isControlName(name) {
    if (name.length === 0 || name.length > 256)
        return false;
    for (const byte of name)
        if (byte <= 32 || byte === 59)
            return false;
    return true;
}

// A control as bytes: a string or bytes as they are, records through the
// core's writer. Records are read now, like every other input.
function controlOf(control) {
    if (typeof control === 'string')
        return { text: utf8.encode(control) };
    if (control !== null && typeof control === 'object' && !ArrayBuffer.isView(control) &&
        !(control instanceof ArrayBuffer))
        return { records: control };
    return { text: bytesOf('assemble: control', control) };
}

function controlBytes(m, control) {
    return control.text ?? formatIn(m, control.records);
}

// ---- Kept files ----
// Frame GIFs held in the thread's module for many assemblies (see `keep`).
// A set that is dropped without release() is freed when it is collected.
const forgotten = typeof FinalizationRegistry === 'function'
    ? new FinalizationRegistry(({ module, set }) => module.m._flipset_files_free(set)) : null;

class KeptFiles {
    constructor(module, set) {
        this.module = module;
        this.set = set;
        forgotten?.register(this, { module, set }, this);
    }
    /** Frees the module's copy of the files; the object is of no use after. */
    release() {
        if (this.set !== 0) {
            forgotten?.unregister(this);
            this.module.m._flipset_files_free(this.set);
        }
        this.set = 0;
    }
}

// The files of a split, in the module's set, copied out: each file a buffer
// of its own that holds its bytes and nothing else, by name as a folder lists
// them ("_000_.ctr", "_000_.gif", "_001_.gif", ...).
function filesOut(m, set, copies, views) {
    const count = m._flipset_files_count(set);
    const named = [];
    for (let i = 0; i < count; ++i)
        named.push([m.UTF8ToString(m._flipset_files_name(set, i)), i]);
    named.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
    const memory = new Allocations(m);
    try {
        const size = memory.bytes(4);
        const files = new Map();
        for (const [name, i] of named) {
            if (!copies && name !== '_000_.ctr')
                continue;
            const data = unsigned(m._flipset_files_data(set, i, size));
            const length = m.HEAPU32[size >>> 2];
            files.set(name, views ? new Uint8Array(m.HEAPU8.buffer, data, length)
                                  : m.HEAPU8.slice(data, data + length));
        }
        return files;
    } finally {
        memory.free();
    }
}

function splitIn(module, [given, options]) {
    const m = module.m;
    const input = sourceIn(m, given);
    const failed = { ...NO_MEMORY, control: null, animation: null, loopCount: null, files: new Map() };
    if (!fits(2 * input.length + RECYCLE_BYTES / 8))
        return failed;
    const set = unsigned(m._flipset_files_new());
    if (set === 0)
        return failed;
    const memory = new Allocations(m);
    let keepSet = false;
    try {
        let report;
        let loopCount;
        try {
            const inputPointer = memory.copy(input);
            endLease(module);
            const loop = memory.bytes(4);
            const reportPointer = memory.bytes(REPORT_BYTES);
            m._flipset_split_memory(inputPointer, input.length, set, loop, reportPointer);
            memory.free();
            report = readReport(m, reportPointer);
            loopCount = m.HEAP32[loop >>> 2];
        } catch (error) {
            if (!(error instanceof OutOfMemory))
                throw error;
            return failed;
        }
        const views = options.view && !options.keep;
        const all = filesOut(m, set, options.files !== false, views);
        const controlFile = all.get('_000_.ctr');
        const control = controlFile === undefined ? null : latin1.decode(controlFile);
        const animation = controlFile === undefined ? null : parseIn(m, controlFile).animation;
        const files = options.files === false ? null : all;
        const result = { ...report, control, animation, loopCount: loopCount < 0 ? null : loopCount, files };
        if (options.keep) {
            result.kept = new KeptFiles(module, set);
            keepSet = true;
        } else if (views) {
            module.lease = { set };
            keepSet = true;
        }
        return result;
    } finally {
        memory.free();
        if (!keepSet)
            m._flipset_files_free(set);
    }
}

function splitOptions(options) {
    if (options === undefined || options === null)
        return {};
    if (typeof options !== 'object')
        throw new TypeError('split: options must be an object');
    return { keep: Boolean(options.keep), files: options.files !== false, view: Boolean(options.view) };
}

/**
 * Splits a GIF into "_000_.gif" (the header), "_001_.gif", ... and the control
 * file "_000_.ctr". `files` holds every file the command line would leave,
 * after a failure too (the frames written so far), each in a buffer of its
 * own; `control` is the text of "_000_.ctr", or null when there is none, and
 * `animation` its records. `loopCount` is the input's own loop count, or null
 * when it has no looping extension (the control file says 0, as the command
 * line writes it). The input is read at the call: the caller may change it as
 * soon as split() returns its promise.
 * Options: `keep: true` also leaves the files in the module, as `kept` (see
 * `keep`); `files: false` copies none out (`files` is null).
 */
export function split(gif, options) {
    let input;
    let settings;
    try {
        input = bytesOf('split: gif', gif);
        settings = splitOptions(options);
    } catch (error) {
        return Promise.reject(error);
    }
    return inModule(splitIn, [input, settings], ([bytes, s]) => [bytes.slice(), s]);
}

// The files of an assembly as names (UTF-8) and bytes, checked.
function inputsOf(what, files) {
    if (files === null || typeof files !== 'object')
        throw new TypeError(`${what}: files must be a Map or an object of Uint8Arrays`);
    const entries = files instanceof Map ? [...files] : Object.entries(files);
    return entries.map(([name, bytes]) => {
        const where = `${what}: files[${JSON.stringify(String(name))}]`;
        if (typeof name !== 'string')
            throw new TypeError(`${where}: names must be strings`);
        return [utf8.encode(name), bytesOf(where, bytes)];
    });
}

const copiesOf = (inputs) => inputs.map(([name, bytes]) => [name, bytes.slice()]);

// Puts the files into a new set of the module's; a name that no control file
// can hold is left out.
function setOf(m, given) {
    const inputs = given.map(([name, bytes]) => [name, sourceIn(m, bytes)]);
    if (!fits(inputs.reduce((total, [, bytes]) => total + bytes.length, 0)))
        throw new OutOfMemory();
    const set = unsigned(m._flipset_files_new());
    if (set === 0)
        throw new OutOfMemory();
    const memory = new Allocations(m);
    try {
        for (const [name, bytes] of inputs) {
            if (!isControlName(name))
                continue;
            const data = unsigned(m._flipset_files_add(set, memory.copy([...name, 0]), 0, bytes.length));
            if (data === 0)
                throw new OutOfMemory();
            put(m, bytes, data);
        }
    } catch (error) {
        m._flipset_files_free(set);
        throw error;
    } finally {
        memory.free();
    }
    return set;
}

/**
 * Copies `files` into the module once, for assembling from them again and
 * again (an editor's every change): `assemble(control, kept)` then copies only
 * the control text in and the animation out. `kept.release()` frees them.
 */
export function keep(files) {
    let inputs;
    try {
        inputs = inputsOf('keep', files);
    } catch (error) {
        return Promise.reject(error);
    }
    return inModule((module, copies) => {
        try {
            return new KeptFiles(module, setOf(module.m, copies));
        } catch (error) {
            if (error instanceof OutOfMemory)
                throw new RangeError('flipset: not enough memory to keep the files');
            throw error;
        }
    }, inputs, copiesOf);
}

// Assembles the control text from the module's set of files; the animation
// is copied out, into a buffer of its own, and freed in the module.
function runAssembly(module, m, set, text, view) {
    const memory = new Allocations(m);
    try {
        const controlPointer = memory.copy(sourceIn(m, text));
        if (module !== null)
            endLease(module);
        const gifPointer = memory.bytes(4);
        const sizePointer = memory.bytes(4);
        const reportPointer = memory.bytes(REPORT_BYTES);
        m._flipset_assemble_memory(controlPointer, text.length, set, gifPointer, sizePointer,
                                   reportPointer);
        const report = readReport(m, reportPointer);
        const gifAt = m.HEAPU32[gifPointer >>> 2];
        const size = m.HEAPU32[sizePointer >>> 2];
        if (gifAt !== 0 && view && module !== null) {
            module.lease = { gif: gifAt };
            return { ...report, gif: new Uint8Array(m.HEAPU8.buffer, gifAt, size) };
        }
        const gif = gifAt === 0 ? null : m.HEAPU8.slice(gifAt, gifAt + size);
        m._flipset_free(gifAt);
        return { ...report, gif };
    } finally {
        memory.free();
    }
}

function assembleIn(module, [control, files, view]) {
    const m = module.m;
    const kept = files instanceof KeptFiles;
    if (kept && files.set === 0)
        throw new TypeError('assemble: these kept files have been released');
    // Views of this module's memory are taken as places in it before anything
    // is allocated, which may grow the memory and cut the views off.
    const sources = kept ? null : files.map(([name, bytes]) => [name, sourceIn(m, bytes)]);
    const text = control.text !== undefined ? sourceIn(m, control.text) : formatIn(m, control.records);
    let set = 0;
    try {
        set = kept ? files.set : setOf(m, sources);
        if (kept && files.module !== module) {
            // Kept in a module that has since been left behind: run there.
            const bytes = text instanceof Uint8Array ? text : m.HEAPU8.slice(text.at, text.at + text.length);
            return runAssembly(null, files.module.m, set, bytes, false);
        }
        return runAssembly(module, m, set, text, view);
    } catch (error) {
        if (!(error instanceof OutOfMemory))
            throw error;
        return { ...NO_MEMORY, gif: null };
    } finally {
        if (!kept && set !== 0)
            m._flipset_files_free(set);
    }
}

/**
 * Assembles the animation that `control` describes: its text (a string, or
 * bytes), or its records as `parse` and `split` give them. The header and
 * frame GIFs are looked up in `files` (or files kept by `keep`) by the names
 * the control file uses, byte for byte; a name that no control file can hold
 * is left out. The inputs are read at the call; `gif` is a buffer of its own.
 */
export function assemble(control, files, options) {
    let inputs;
    let controlInput;
    let view;
    try {
        view = Boolean(optionsOf('assemble', options).view);
        if (files instanceof KeptFiles) {
            if (files.set === 0)
                throw new TypeError('assemble: these kept files have been released');
            inputs = files;
        } else {
            inputs = inputsOf('assemble', files);
        }
        controlInput = controlOf(control);
    } catch (error) {
        return Promise.reject(error);
    }
    return inModule(assembleIn, [controlInput, inputs, view], ([c, f]) => [
        c.text === undefined ? { records: structuredClone(c.records) } : { text: c.text.slice() },
        f instanceof KeptFiles ? f : copiesOf(f),
        view,
    ]);
}

/**
 * Reads a control text into records, with the reader the assembler uses: the
 * numbers are exactly those it would write. On a failure `animation` is null
 * and the report is the one the assembler gives for that text.
 */
export function parse(control) {
    let bytes;
    try {
        bytes = typeof control === 'string' ? utf8.encode(control)
                                            : bytesOf('parse: control', control);
    } catch (error) {
        return Promise.reject(error);
    }
    return inModule((module, text) => parseIn(module.m, text), bytes, (text) => text.slice());
}

/** Writes records in the control file's columns, as a split writes them. */
export function format(animation) {
    return inModule((module, records) => new TextDecoder().decode(formatIn(module.m, records)),
                    animation, (records) => structuredClone(records));
}

/** The version of the flipset core, "MAJOR.MINOR.PATCH". */
export function version() {
    return inModule((module) => module.m.UTF8ToString(module.m._flipset_version()), null,
                    () => null);
}

// ---- Workers ----
// The same calls in a worker (a page's Worker, or a Node.js worker thread),
// so that a long run leaves the caller's thread free. Each worker runs its
// own module; bytes cross by transfer, never by a structured copy: what a
// worker sends back is handed over, and what a caller sends is handed over
// too, after a copy at the call unless the caller hands over its own buffers
// (`transfer: true`).

// The buffers of views that each cover a whole buffer, once each.
function buffersOf(views) {
    const buffers = new Set();
    for (const view of views)
        if (view && view.byteOffset === 0 && view.byteLength === view.buffer.byteLength)
            buffers.add(view.buffer);
    return [...buffers];
}

function transferList(result) {
    if (result === null || typeof result !== 'object')
        return [];
    const views = [];
    if (result.gif)
        views.push(result.gif);
    if (result.files)
        views.push(...result.files.values());
    return buffersOf(views);
}

const operations = { split, assemble, keep, parse, format, version };

function errorOf(error) {
    return { name: error?.name ?? 'Error', message: error?.message ?? String(error) };
}

/**
 * Serves the API to the thread that started this worker: call it in a worker,
 * with the worker's global scope in a browser (`serve(self)`) or its
 * `parentPort` under Node.js's worker_threads; `worker.mjs` does just that.
 * Results come back with their buffers transferred, not copied; files kept
 * (by `keep`, or a split with `keep: true`) stay here, named by a number.
 */
export function serve(scope) {
    const held = new Map();
    let nextHeld = 0;
    const hold = (kept) => {
        held.set(++nextHeld, kept);
        return { keptId: nextHeld };
    };
    const run = {
        ...operations,
        async split(gif, options) {
            const result = await split(gif, options);
            if (result.kept)
                result.kept = hold(result.kept);
            return result;
        },
        async keep(files) {
            return hold(await keep(files));
        },
        async assemble(control, files) {
            if (files !== null && typeof files === 'object' && 'keptId' in files) {
                const kept = held.get(files.keptId);
                if (kept === undefined)
                    throw new TypeError('assemble: these kept files have been released');
                return assemble(control, kept);
            }
            return assemble(control, files);
        },
        async release(id) {
            held.get(id)?.release();
            held.delete(id);
        },
    };
    scope.addEventListener('message', async (event) => {
        const { id, operation, args, spares = [] } = event.data ?? {};
        if (!Object.hasOwn(run, operation))
            return;
        try {
            const result = await run[operation](...(args ?? []));
            // The call has read its inputs: the caller's copies go back to it,
            // to be filled again by its next call.
            scope.postMessage({ id, result, spares }, [...transferList(result), ...spares]);
        } catch (error) {
            scope.postMessage({ id, error: errorOf(error) });
        }
    });
    scope.postMessage({ ready: true });
}

// Files kept in a worker: a name for them there.
class RemoteKeptFiles {
    constructor(channel, id) {
        this.channel = channel;
        this.keptId = id;
        remoteForgotten?.register(this, { channel, id }, this);
    }
    /** Frees the worker's copy of the files. */
    release() {
        if (this.keptId === 0)
            return;
        remoteForgotten?.unregister(this);
        this.channel.send('release', [this.keptId], []).catch(() => {});
        this.keptId = 0;
    }
}

const remoteForgotten = typeof FinalizationRegistry === 'function'
    ? new FinalizationRegistry(({ channel, id }) => channel.send('release', [id], []).catch(() => {}))
    : null;

// One worker: its messages, its calls waiting for an answer, and whether it
// has started, or failed to.
class Channel {
    constructor(worker) {
        this.worker = worker;
        this.waiting = new Map();
        this.next = 0;
        this.failure = null;
        this.queue = [];
        this.started = false;
        // Buffers that carried copies of a caller's bytes here and came back:
        // memory touched before, cheap to fill again, where new memory costs
        // many times more to touch the first time.
        this.spares = [];
        const node = typeof worker.addEventListener !== 'function';
        const on = (type, listener) => (node ? worker.on(type, listener)
                                             : worker.addEventListener(type, listener));
        on('message', (event) => this.received(node ? event : event.data));
        on('error', (event) => this.fail(event));
        on('messageerror', (event) => this.fail(event));
        if (node) {
            on('exit', (code) => this.fail(new Error(`the worker ended (exit code ${code})`)));
            // An idle worker does not keep Node.js running.
            worker.unref?.();
        }
        this.node = node;
    }
    get pending() {
        return this.waiting.size + this.queue.length;
    }
    received(data) {
        if (data?.ready === true) {
            this.started = true;
            for (const [message, transfer] of this.queue)
                this.worker.postMessage(message, transfer);
            this.queue = [];
            return;
        }
        for (const spare of data?.spares ?? [])
            this.keepSpare(spare);
        const call = this.waiting.get(data?.id);
        if (call === undefined)
            return;
        this.waiting.delete(data.id);
        this.idle();
        if (data.error === undefined) {
            call.resolve(data.result);
        } else {
            const Type = data.error.name === 'TypeError' ? TypeError
                       : data.error.name === 'RangeError' ? RangeError : Error;
            call.reject(new Type(data.error.message));
        }
    }
    fail(event) {
        if (this.failure !== null)
            return;
        const why = event?.message || (event instanceof Error ? String(event) : '') ||
                    'its script could not be loaded or run';
        this.failure = new Error(`flipset: the worker failed: ${why}`);
        for (const call of this.waiting.values())
            call.reject(this.failure);
        this.waiting.clear();
        this.queue = [];
        this.idle();
    }
    keepSpare(buffer) {
        this.spares.push(buffer);
        let total = this.spares.reduce((sum, b) => sum + b.byteLength, 0);
        while (this.spares.length > 4 || total > SPARE_BYTES)
            total -= this.spares.shift().byteLength;
    }
    // A buffer of at least `size` bytes, as a view of exactly `size`.
    buffer(size) {
        const i = this.spares.findIndex((b) => b.byteLength >= size && b.byteLength <= 2 * size + 4096);
        if (i < 0)
            return new Uint8Array(size);
        return new Uint8Array(this.spares.splice(i, 1)[0], 0, size);
    }
    idle() {
        if (this.node && this.pending === 0)
            this.worker.unref?.();
    }
    send(operation, args, transfer, spares = []) {
        if (this.failure !== null)
            return Promise.reject(this.failure);
        return new Promise((resolve, reject) => {
            const id = ++this.next;
            this.waiting.set(id, { resolve, reject });
            if (this.node)
                this.worker.ref?.();
            const message = { id, operation, args, spares };
            if (this.started)
                this.worker.postMessage(message, transfer);
            else
                this.queue.push([message, transfer]);
        });
    }
}

// The most memory kept in buffers that came back from workers.
const SPARE_BYTES = 1024 * 1024 * 1024;

// Bytes for a worker: a buffer to hand over, copied at the call unless the
// caller hands over its own (`transfer`), which then cannot be used here.
// A copy goes into a buffer that came back from the worker when there is one.
function handOver(what, value, transfer, channel) {
    const bytes = bytesOf(what, value);
    if (transfer && bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength &&
        !(typeof SharedArrayBuffer === 'function' && bytes.buffer instanceof SharedArrayBuffer))
        return bytes;
    const copy = channel === undefined ? new Uint8Array(bytes.length) : channel.buffer(bytes.length);
    copy.set(bytes);
    return copy;
}

// Files for a worker: with `transfer`, the caller's own buffers; otherwise
// one buffer holding copies of them all, which is handed over.
function filesOver(what, files, transfer, channel) {
    const entries = inputsOf(what, files);
    const decoder = new TextDecoder();
    if (transfer) {
        const map = new Map(entries.map(([name, bytes]) => [decoder.decode(name), handOver(what, bytes, true)]));
        return [map, buffersOf(map.values())];
    }
    const whole = channel.buffer(entries.reduce((total, [, bytes]) => total + bytes.length, 0));
    const map = new Map();
    let at = 0;
    for (const [name, bytes] of entries) {
        whole.set(bytes, at);
        map.set(decoder.decode(name), whole.subarray(at, at + bytes.length));
        at += bytes.length;
    }
    return [map, [whole.buffer]];
}

function optionsOf(what, options) {
    if (options === undefined || options === null)
        return {};
    if (typeof options !== 'object')
        throw new TypeError(`${what}: options must be an object`);
    return options;
}

/**
 * The API of one or more workers that serve it (see `serve`), for the thread
 * that started them: the same functions, run off this thread. Calls go to the
 * worker with the fewest waiting; files kept in a worker are assembled there.
 * Each call's bytes are copied at the call and the copy handed over (or, with
 * `{ transfer: true }` as the last argument, the caller's own buffers are
 * handed over without a copy, and are detached here); results are handed
 * back without a copy. A worker that fails to start, or fails later, rejects
 * its calls with an Error that says so. `close()` ends the workers.
 */
export function connect(workers) {
    const channels = (Array.isArray(workers) ? workers : [workers]).map((w) => new Channel(w));
    if (channels.length === 0)
        throw new TypeError('connect: give at least one worker');
    const channelOf = (kept) => {
        if (kept.keptId === 0)
            throw new TypeError('assemble: these kept files have been released');
        return kept.channel;
    };
    const least = () => {
        const working = channels.filter((c) => c.failure === null);
        const from = working.length > 0 ? working : channels;
        return from.reduce((best, c) => (c.pending < best.pending ? c : best));
    };
    const wrapKept = (channel, result) => (result && result.keptId !== undefined
        ? new RemoteKeptFiles(channel, result.keptId) : result);
    const call = (operation, prepare) => (...args) => {
        let channel;
        let sent;
        try {
            [channel, sent] = prepare(...args);
        } catch (error) {
            return Promise.reject(error);
        }
        return channel.send(operation, ...sent).then((result) => {
            if (operation === 'keep')
                return wrapKept(channel, result);
            if (result?.kept)
                result.kept = wrapKept(channel, result.kept);
            return result;
        });
    };
    return {
        split: call('split', (gif, options = {}) => {
            const { transfer, ...rest } = optionsOf('split', options);
            const channel = least();
            const bytes = handOver('split: gif', gif, transfer, channel);
            return [channel, [[bytes, rest], [bytes.buffer], transfer ? [] : [bytes.buffer]]];
        }),
        assemble: call('assemble', (control, files, options = {}) => {
            const { transfer } = optionsOf('assemble', options);
            const text = typeof control === 'string' || control === null || typeof control !== 'object' ||
                         ArrayBuffer.isView(control) || control instanceof ArrayBuffer
                ? (typeof control === 'string' ? control : handOver('assemble: control', control, false))
                : structuredClone(control);
            if (files instanceof RemoteKeptFiles) {
                const channel = channelOf(files);
                return [channel, [[text, { keptId: files.keptId }], []]];
            }
            const channel = least();
            const [map, buffers] = filesOver('assemble', files, transfer, channel);
            return [channel, [[text, map], buffers, transfer ? [] : buffers]];
        }),
        keep: call('keep', (files, options = {}) => {
            const { transfer } = optionsOf('keep', options);
            const channel = least();
            const [map, buffers] = filesOver('keep', files, transfer, channel);
            return [channel, [[map], buffers, transfer ? [] : buffers]];
        }),
        parse: call('parse', (control) => [least(), [[control], []]]),
        format: call('format', (animation) => [least(), [[animation], []]]),
        version: call('version', () => [least(), [[], []]]),
        close() {
            for (const channel of channels) {
                channel.fail(new Error('closed'));
                channel.worker.terminate();
            }
        },
    };
}

/**
 * Node.js only: starts `count` worker threads running `worker.mjs` and
 * connects to them, so that no call blocks the event loop. Idle workers do
 * not keep the process running; `close()` ends them.
 */
export async function startWorkers(count = 2) {
    const threads = globalThis.process?.getBuiltinModule?.('node:worker_threads') ??
        await import(/* @vite-ignore */ ['node', 'worker_threads'].join(':'));
    const url = new URL('./worker.mjs', import.meta.url);
    return connect(Array.from({ length: count }, () => new threads.Worker(url)));
}
