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

// Reports, as the module lays them out (pinned by its build): the status,
// code, line and text the command line gives, then for a refused record its
// number and field, and after an edit how many dependent frames it moved.
const REPORT_BYTES = 228;
const OPTIONS_BYTES = 16;
const NO_INDEX = 0xFFFFFFFF;

// Fields of the records, by the numbers of flipset.h's flipset_field.
const HEADER_FIELDS = [['sizex', 1], ['sizey', 2], ['background', 3], ['ratio', 4],
                       ['loopcount', 5]];
const FRAME_FIELDS = [['posx', 16], ['posy', 17], ['localcolor', 18], ['disposal', 19],
                      ['input', 20], ['delay', 21], ['transpar', 22]];
const FIELD_NAMES = new Map([...HEADER_FIELDS, ...FRAME_FIELDS].map(([name, id]) => [id, name]));
const LINE = 32;
const FRAME_FACTS = [['width', 48, 'number'], ['height', 49, 'number'], ['ownColors', 50, 'boolean'],
                     ['transparent', 51, 'boolean'], ['depends', 52, 'boolean']];
const HEADER_FACTS = [['screenWidth', 64, 'number'], ['screenHeight', 65, 'number']];
const PLAY_ONCE = -1;

const utf8 = new TextEncoder();
const latin1 = new TextDecoder('latin1');
const strictUtf8 = new TextDecoder('utf-8', { fatal: true });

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
    zeros(count) {
        const pointer = this.bytes(count);
        this.m.HEAPU8.fill(0, pointer, pointer + count);
        return pointer;
    }
    copy(bytes) {
        const pointer = this.bytes(bytes.length);
        put(this.m, bytes, pointer);
        return pointer;
    }
    // A name as the C API takes it: its bytes and a zero.
    name(bytes) {
        const pointer = this.bytes(bytes.length + 1);
        this.m.HEAPU8.set(bytes, pointer);
        this.m.HEAPU8[pointer + bytes.length] = 0;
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

function cString(m, pointer, limit = Infinity) {
    const end = m.HEAPU8.indexOf(0, pointer);
    return m.HEAPU8.subarray(pointer, Math.min(end < 0 ? m.HEAPU8.length : end, pointer + limit));
}

function readReport(m, pointer) {
    return {
        status: m.HEAP32[pointer >>> 2],
        code: m.HEAP32[(pointer + 4) >>> 2],
        line: m.HEAP32[(pointer + 8) >>> 2],
        text: latin1.decode(cString(m, pointer + 12, 160)),
    };
}

// Where a refused record stands, as JavaScript names it: "header", "frames[3]".
function recordName(record) {
    return record === 0 ? 'header' : `frames[${record - 1}]`;
}

// What the report of a refused record (or edit) says, as an exception.
function refusal(m, pointer, what) {
    const report = readReport(m, pointer);
    const record = m.HEAP32[(pointer + 172) >>> 2];
    const field = latin1.decode(cString(m, pointer + 176, 16));
    const where = record >= 0 && field !== '' ? `${recordName(record)}.${field}: ` : '';
    const message = `${what}: ${where}${report.text.trim()}`;
    if (report.code === 38)
        return Object.assign(new RangeError(message), { record, field, code: 38 });
    if (report.code === 36)
        return new OutOfMemory();
    return Object.assign(new TypeError(message), { record, field, code: report.code });
}

function dependentOf(m, pointer) {
    return m.HEAPU32[(pointer + 192) >>> 2];
}

// A name's bytes as JavaScript gives them back: a string when they are UTF-8,
// else the bytes themselves, so that every name survives the round trip.
function nameOut(bytes) {
    try {
        return strictUtf8.decode(bytes);
    } catch {
        return bytes.slice();
    }
}

// A name as bytes: a string as UTF-8 (one with a lone surrogate has no UTF-8
// and is refused, so that two names never encode alike), or bytes as given.
// A zero byte would end the name early and is refused.
function nameIn(where, name) {
    let bytes;
    if (typeof name === 'string') {
        if (!isWellFormed(name))
            throw new TypeError(`${where} holds a lone surrogate, which UTF-8 cannot encode`);
        bytes = utf8.encode(name);
    } else if (name instanceof Uint8Array) {
        bytes = name;
    } else {
        throw new TypeError(`${where} must be a string or a Uint8Array`);
    }
    if (bytes.includes(0))
        throw new TypeError(`${where} holds a NUL byte, which no name may hold`);
    return bytes;
}

function isWellFormed(text) {
    if (typeof text.isWellFormed === 'function')
        return text.isWellFormed();
    return !/\p{Surrogate}/u.test(text.replace(/[\uD800-\uDBFF][\uDC00-\uDFFF]/g, ''));
}

// Records of the module's (a flipset_animation) as JavaScript objects: the
// control file's fields, the loop count (null: play once), the extensions
// and the facts read from the GIF (null while unknown).
function readAnimation(m, pointer) {
    const count = m._flipset_frame_count(pointer) >>> 0;
    const get = (record, field) => m._flipset_get(pointer, record, field);
    const fact = (record, field, kind) => {
        const value = get(record, field);
        return value < 0 ? null : kind === 'boolean' ? value !== 0 : value;
    };
    const record = (index, fields, facts) => {
        const out = { filename: nameOut(cString(m, unsigned(m._flipset_get_name(pointer, index)))) };
        for (const [name, field] of fields)
            out[name] = get(index, field);
        out.line = get(index, LINE);
        for (const [name, field, kind] of facts)
            out[name] = fact(index, field, kind);
        return out;
    };
    const header = record(0, HEADER_FIELDS, HEADER_FACTS);
    if (header.loopcount === PLAY_ONCE)
        header.loopcount = null;
    const frames = new Array(count);
    for (let i = 0; i < count; ++i)
        frames[i] = record(i + 1, FRAME_FIELDS, FRAME_FACTS);
    const extensions = [];
    const memory = new Allocations(m);
    try {
        const out = memory.bytes(16);
        const extensionCount = m._flipset_extension_count(pointer) >>> 0;
        for (let i = 0; i < extensionCount; ++i) {
            m._flipset_extension(pointer, i, out, out + 4, out + 8, out + 12);
            const data = m.HEAPU32[(out + 8) >>> 2];
            extensions.push({ label: m.HEAP32[out >>> 2], before: m.HEAPU32[(out + 4) >>> 2],
                              bytes: m.HEAPU8.slice(data, data + m.HEAPU32[(out + 12) >>> 2]) });
        }
    } finally {
        memory.free();
    }
    return { header, frames, extensions };
}

// A record's number, as the C API's long holds it in the module: 32 bits.
function numberOf(where, value) {
    if (typeof value !== 'number' || !Number.isInteger(value))
        throw new TypeError(`${where} must be an integer`);
    if (value < -0x80000000 || value > 0x7FFFFFFF)
        throw new RangeError(`${where} does not fit a control file's 32-bit number: ${value}`);
    return value;
}

// JavaScript records into records of the module's; the caller frees them
// (flipset_animation_free). Names, numbers and extensions are checked for
// what the C API can take; whether a GIF can hold them is flipset_check's.
function writeAnimation(m, animation) {
    if (animation === null || typeof animation !== 'object' || !Array.isArray(animation.frames))
        throw new TypeError('animation must be { header, frames: [...] }');
    const { header, frames } = animation;
    const extensions = animation.extensions ?? [];
    if (!Array.isArray(extensions))
        throw new TypeError('animation.extensions must be an array');
    const memory = new Allocations(m);
    const report = memory.zeros(REPORT_BYTES);
    const out = memory.bytes(4);
    let pointer = 0;
    try {
        if (m._flipset_animation_new(frames.length, out, report) !== 0)
            throw refusal(m, report, 'records');
        pointer = m.HEAPU32[out >>> 2];
        const record = (index, value, fields, where) => {
            if (value === null || typeof value !== 'object')
                throw new TypeError(`${where} must be an object`);
            const name = nameIn(`${where}.filename`, value.filename);
            if (m._flipset_set_name(pointer, index, memory.name(name), name.length, report) !== 0)
                throw refusal(m, report, 'records');
            for (const [field, id] of fields) {
                const given = value[field];
                const number = field === 'loopcount' && given === null ? PLAY_ONCE
                             : numberOf(`${where}.${field}`, given);
                if (m._flipset_set(pointer, index, id, number, report) !== 0)
                    throw refusal(m, report, 'records');
            }
        };
        record(0, header, HEADER_FIELDS, 'header');
        frames.forEach((frame, i) => record(i + 1, frame, FRAME_FIELDS, `frames[${i}]`));
        extensions.forEach((extension, i) => {
            const where = `extensions[${i}]`;
            if (extension === null || typeof extension !== 'object')
                throw new TypeError(`${where} must be { label, before, bytes }`);
            const bytes = bytesOf(`${where}.bytes`, extension.bytes);
            const label = numberOf(`${where}.label`, extension.label);
            const before = numberOf(`${where}.before`, extension.before);
            if (before < 0)
                throw new RangeError(`${where}.before must be a frame's index`);
            if (m._flipset_extension_add(pointer, label, before, memory.copy(bytes), bytes.length, report) !== 0)
                throw refusal(m, report, where);
        });
        return pointer;
    } catch (error) {
        m._flipset_animation_free(pointer);
        throw error;
    } finally {
        memory.free();
    }
}

// Reads a control text (bytes) through the core's own reader.
function parseIn(m, bytes) {
    const memory = new Allocations(m);
    try {
        const text = memory.copy(bytes);
        const out = memory.bytes(4);
        const report = memory.zeros(REPORT_BYTES);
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

// Records into the control file's columns, through the core's own writer.
function formatIn(m, animation) {
    const memory = new Allocations(m);
    let pointer = 0;
    try {
        pointer = writeAnimation(m, animation);
        const text = memory.bytes(4);
        const size = memory.bytes(4);
        const report = memory.zeros(REPORT_BYTES);
        if (m._flipset_format(pointer, text, size, report) !== 0)
            throw refusal(m, report, 'format');
        const textPointer = m.HEAPU32[text >>> 2];
        const bytes = m.HEAPU8.slice(textPointer, textPointer + m.HEAPU32[size >>> 2]);
        m._flipset_free(textPointer);
        return bytes;
    } catch (error) {
        if (error instanceof OutOfMemory)
            throw new RangeError('flipset: not enough memory for the control text');
        throw error;
    } finally {
        memory.free();
        m._flipset_animation_free(pointer);
    }
}

// Whether a control file can name `name` (bytes): 1 to 256 bytes with no
// blank, control character or ';'. Other names are left out of a run.
function isControlName(name) {
    if (name.length === 0 || name.length > 256)
        return false;
    for (const byte of name)
        if (byte <= 32 || byte === 59)
            return false;
    return true;
}

// A control as bytes: a string or bytes as they are; records are kept as
// records, which an assembly writes with their loop count and extensions.
function controlOf(control) {
    if (typeof control === 'string')
        return { text: utf8.encode(control) };
    if (control !== null && typeof control === 'object' && !ArrayBuffer.isView(control) &&
        !(control instanceof ArrayBuffer))
        return { records: control };
    return { text: bytesOf('assemble: control', control) };
}

// ---- Progress and stopping ----
// The C API calls back after each frame and every few megabytes; one
// function of the module's table serves every call of the module, asking the
// call that runs now.
let progressNow = null;

function progressFunction(module) {
    module.progress ??= module.m.addFunction((data, frames, bytes) => {
        if (progressNow === null)
            return 0;
        return progressNow(frames >>> 0, bytes >>> 0) ? 1 : 0;
    }, 'iiii');
    return module.progress;
}

function progressOptions(what, options) {
    if (options === undefined || options === null)
        return {};
    if (typeof options !== 'object')
        throw new TypeError(`${what}: options must be an object`);
    const { onProgress, signal } = options;
    if (onProgress !== undefined && typeof onProgress !== 'function')
        throw new TypeError(`${what}: onProgress must be a function`);
    if (signal !== undefined && (signal === null || typeof signal.aborted !== 'boolean'))
        throw new TypeError(`${what}: signal must be an AbortSignal`);
    if (signal?.aborted)
        throw signal.reason ?? new Error('aborted');
    return options;
}

// Options for a call of the module: the progress function when the caller
// wants progress or may stop the run, and whether to drop extensions.
function writeOptions(module, memory, options) {
    const m = module.m;
    const pointer = memory.zeros(OPTIONS_BYTES);
    m.HEAPU32[pointer >>> 2] = OPTIONS_BYTES;
    if (options.onProgress || options.signal)
        m.HEAPU32[(pointer + 4) >>> 2] = progressFunction(module);
    m.HEAP32[(pointer + 12) >>> 2] = options.dropExtensions ? 1 : 0;
    return pointer;
}

// Runs `call` with the caller's progress and signal; returns what it returns.
// A run stopped by the signal rejects with the signal's reason.
function withProgress(options, call) {
    const { onProgress, signal } = options;
    const saved = progressNow;
    progressNow = onProgress || signal ? (frames, bytes) => {
        if (signal?.aborted)
            return true;
        return onProgress !== undefined && onProgress(frames, bytes) === false;
    } : null;
    try {
        return call();
    } finally {
        progressNow = saved;
    }
}

function stoppedBy(options, result) {
    if (result.code === 37 && options.signal?.aborted)
        throw options.signal.reason ?? new Error('aborted');
    return result;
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
    /**
     * Copies of the files kept, by name, each in a buffer of its own, as
     * `split` gives them: for a caller that let its own go.
     */
    files() {
        if (this.set === 0)
            return Promise.reject(new TypeError('files: these kept files have been released'));
        try {
            return Promise.resolve(filesOut(this.module.m, this.set));
        } catch (error) {
            return Promise.reject(error);
        }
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

function newSet(m) {
    const memory = new Allocations(m);
    try {
        const out = memory.bytes(4);
        const report = memory.zeros(REPORT_BYTES);
        if (m._flipset_files_new(out, report) !== 0)
            throw new OutOfMemory();
        return m.HEAPU32[out >>> 2];
    } finally {
        memory.free();
    }
}

// The files of a set, copied out (each file a buffer of its own that holds
// its bytes and nothing else) or lent as views, by name as a folder lists
// them ("_000_.ctr", "_000_.gif", "_001_.gif", ...). `skip` leaves out names.
function filesOut(m, set, { copies = true, views = false, only = null } = {}) {
    const count = m._flipset_files_count(set) >>> 0;
    const named = [];
    for (let i = 0; i < count; ++i) {
        const bytes = cString(m, unsigned(m._flipset_files_name(set, i)));
        named.push([latin1.decode(bytes), nameOut(bytes), i]);
    }
    named.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
    const memory = new Allocations(m);
    try {
        const size = memory.bytes(4);
        const files = new Map();
        for (const [sortName, name, i] of named) {
            if (only !== null ? !only(sortName) : !copies && sortName !== '_000_.ctr')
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
    let set;
    try {
        set = newSet(m);
    } catch {
        return failed;
    }
    const memory = new Allocations(m);
    let keepSet = false;
    try {
        let report;
        let animation = null;
        try {
            const inputPointer = memory.copy(input);
            endLease(module);
            const out = memory.zeros(4);
            const reportPointer = memory.zeros(REPORT_BYTES);
            const optionsPointer = writeOptions(module, memory, options);
            withProgress(options, () => m._flipset_split_memory(inputPointer, input.length, optionsPointer,
                                                                set, out, reportPointer));
            report = readReport(m, reportPointer);
            const records = m.HEAPU32[out >>> 2];
            if (records !== 0) {
                animation = readAnimation(m, records);
                m._flipset_animation_free(records);
            }
        } catch (error) {
            if (!(error instanceof OutOfMemory))
                throw error;
            return failed;
        }
        stoppedBy(options, report);
        const views = options.view && !options.keep;
        const all = filesOut(m, set, { copies: options.files !== false, views });
        const controlFile = all.get('_000_.ctr');
        const control = controlFile === undefined ? null : latin1.decode(controlFile);
        // After a failure the records are those of the control file so far.
        if (animation === null && controlFile !== undefined)
            animation = parseIn(m, controlFile).animation;
        const files = options.files === false ? null : all;
        const loopCount = animation === null ? null : animation.header.loopcount;
        const result = { ...report, control, animation, loopCount, files };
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
    const checked = progressOptions('split', options);
    return { ...checked, keep: Boolean(checked.keep), files: checked.files !== false,
             view: Boolean(checked.view) };
}

/**
 * Splits a GIF into "_000_.gif" (the header), "_001_.gif", ... and the control
 * file "_000_.ctr", with no limit on the number of images ("_999_.gif" is
 * followed by "_1000_.gif"). `files` holds every file the split leaves, after
 * a failure too (the frames written so far), each in a buffer of its own;
 * `control` is the text of "_000_.ctr", or null when there is none.
 * `animation` is the records: the control file's, with the input's own loop
 * count (null: it plays once), its extensions and the frames' facts.
 * `loopCount` is the same loop count. The input is read at the call: the
 * caller may change it as soon as split() returns its promise.
 * Options: `keep: true` also leaves the files in the module, as `kept` (see
 * `keep`); `files: false` copies none out (`files` is null); `view: true`
 * lends them as views of the module's memory, right until the next call;
 * `onProgress(frames, bytes)` is told how far the run has got (returning
 * false stops it: code 37); `signal`, an AbortSignal, stops it too.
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

/**
 * Reads a GIF's records and facts as `split` gives them, writing no frame
 * file: about as fast as reading the bytes. Takes `onProgress` and `signal`.
 */
export function look(gif, options) {
    let input;
    let settings;
    try {
        input = bytesOf('look: gif', gif);
        settings = progressOptions('look', options);
    } catch (error) {
        return Promise.reject(error);
    }
    return inModule((module, [given, s]) => {
        const m = module.m;
        const bytes = sourceIn(m, given);
        const memory = new Allocations(m);
        try {
            const pointer = memory.copy(bytes);
            const out = memory.zeros(4);
            const report = memory.zeros(REPORT_BYTES);
            const optionsPointer = writeOptions(module, memory, s);
            withProgress(s, () => m._flipset_look(pointer, bytes.length, optionsPointer, out, report));
            const result = stoppedBy(s, readReport(m, report));
            const records = m.HEAPU32[out >>> 2];
            result.animation = records === 0 ? null : readAnimation(m, records);
            m._flipset_animation_free(records);
            return result;
        } catch (error) {
            if (!(error instanceof OutOfMemory))
                throw error;
            return { ...NO_MEMORY, animation: null };
        } finally {
            memory.free();
        }
    }, [input, settings], ([bytes, s]) => [bytes.slice(), s]);
}

// The files of an assembly as names (bytes) and bytes, checked: names that
// encode alike, or hold a NUL byte, are refused.
function inputsOf(what, files) {
    if (files === null || typeof files !== 'object')
        throw new TypeError(`${what}: files must be a Map or an object of Uint8Arrays`);
    const entries = files instanceof Map ? [...files] : Object.entries(files);
    const seen = new Set();
    return entries.map(([name, bytes]) => {
        const where = `${what}: files[${JSON.stringify(typeof name === 'string' ? name : String(name))}]`;
        const encoded = nameIn(`${where}: the name`, name);
        const key = latin1.decode(encoded);
        if (seen.has(key))
            throw new TypeError(`${where}: another name of the files has the same bytes`);
        seen.add(key);
        return [encoded, bytesOf(where, bytes)];
    });
}

const copiesOf = (inputs) => inputs.map(([name, bytes]) => [name, bytes.slice()]);

// Puts the files into a new set of the module's; a name that no control file
// can hold is left out.
function setOf(m, given) {
    const inputs = given.map(([name, bytes]) => [name, sourceIn(m, bytes)]);
    if (!fits(inputs.reduce((total, [, bytes]) => total + bytes.length, 0)))
        throw new OutOfMemory();
    const set = newSet(m);
    const memory = new Allocations(m);
    try {
        const out = memory.bytes(4);
        const report = memory.zeros(REPORT_BYTES);
        for (const [name, bytes] of inputs) {
            if (!isControlName(name))
                continue;
            if (m._flipset_files_add(set, memory.name(name), 0, bytes.length, out, report) !== 0)
                throw new OutOfMemory();
            put(m, bytes, m.HEAPU32[out >>> 2]);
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

// Assembles from the module's set of files: a control text, or records. The
// animation is copied out, into a buffer of its own, and freed in the
// module, or lent as a view (`view`).
function runAssembly(module, m, set, control, options) {
    const memory = new Allocations(m);
    let records = 0;
    try {
        const gifPointer = memory.zeros(4);
        const sizePointer = memory.zeros(4);
        const reportPointer = memory.zeros(REPORT_BYTES);
        const optionsPointer = writeOptions(module ?? { m }, memory, options);
        if (control.records !== undefined) {
            records = writeAnimation(m, control.records);
            if (module !== null)
                endLease(module);
            withProgress(options, () => m._flipset_assemble_records(
                records, set, optionsPointer, gifPointer, sizePointer, reportPointer));
            const code = m.HEAP32[(reportPointer + 4) >>> 2];
            if (code === 38 || code === 39)
                throw refusal(m, reportPointer, 'assemble');
        } else {
            const controlPointer = memory.copy(control.text);
            if (module !== null)
                endLease(module);
            withProgress(options, () => m._flipset_assemble_memory(
                controlPointer, control.text.length, set, optionsPointer, gifPointer, sizePointer,
                reportPointer));
        }
        const report = stoppedBy(options, readReport(m, reportPointer));
        const gifAt = m.HEAPU32[gifPointer >>> 2];
        const size = m.HEAPU32[sizePointer >>> 2];
        if (gifAt !== 0 && options.view && module !== null) {
            module.lease = { gif: gifAt };
            return { ...report, gif: new Uint8Array(m.HEAPU8.buffer, gifAt, size) };
        }
        const gif = gifAt === 0 ? null : m.HEAPU8.slice(gifAt, gifAt + size);
        m._flipset_free(gifAt);
        return { ...report, gif };
    } finally {
        memory.free();
        m._flipset_animation_free(records);
    }
}

function assembleIn(module, [control, files, options]) {
    const m = module.m;
    const kept = files instanceof KeptFiles;
    if (kept && files.set === 0)
        throw new TypeError('assemble: these kept files have been released');
    // Views of this module's memory are taken as places in it before anything
    // is allocated, which may grow the memory and cut the views off.
    const sources = kept ? null : files.map(([name, bytes]) => [name, sourceIn(m, bytes)]);
    const text = control.text !== undefined ? { text: sourceIn(m, control.text) } : control;
    let set = 0;
    try {
        set = kept ? files.set : setOf(m, sources);
        if (kept && files.module !== module) {
            // Kept in a module that has since been left behind: run there.
            const bytes = text.text === undefined || text.text instanceof Uint8Array ? text
                : { text: m.HEAPU8.slice(text.text.at, text.text.at + text.text.length) };
            return runAssembly(null, files.module.m, set, bytes, { ...options, view: false });
        }
        return runAssembly(module, m, set, text, options);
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
 * bytes), or its records as `parse`, `look` and `split` give them, whose
 * loop count (null: play once) and extensions are written too, and whose
 * values are checked first: one a GIF cannot hold is a RangeError naming
 * the record and the field. The header and frame GIFs are looked up in
 * `files` (or files kept by `keep`) by the names the control file uses,
 * byte for byte; a name that no control file can hold is left out. The
 * inputs are read at the call; `gif` is a buffer of its own. Options:
 * `view`, `onProgress` and `signal` as for `split`; `dropExtensions: true`
 * leaves the records' extensions out.
 */
export function assemble(control, files, options) {
    let inputs;
    let controlInput;
    let settings;
    try {
        settings = progressOptions('assemble', options);
        settings = { ...settings, view: Boolean(settings.view),
                     dropExtensions: Boolean(settings.dropExtensions) };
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
    return inModule(assembleIn, [controlInput, inputs, settings], ([c, f, s]) => [
        c.text === undefined ? { records: structuredClone(c.records) } : { text: c.text.slice() },
        f instanceof KeptFiles ? f : copiesOf(f),
        s,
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

/**
 * Writes records in the control file's columns, as a split writes them. A
 * control text cannot say "play once": a loop count of null is written as 0.
 */
export function format(animation) {
    return inModule((module, records) => latin1.decode(formatIn(module.m, records)),
                    animation, (records) => structuredClone(records));
}

/** The version of the flipset core, "MAJOR.MINOR.PATCH". */
export function version() {
    return inModule((module) => module.m.UTF8ToString(module.m._flipset_version()), null,
                    () => null);
}

// ---- Edits ----
// Each edit runs in the core, on the records: they go into the module, the
// edit changes them there, and the animation object takes them back (its
// header, frames and extensions replaced). Each gives the number of frames
// that draw over the picture before them and now follow another one.

// A selection of frames, as the C API takes it: a byte per frame, or NULL
// for all of them. Given as frame indexes, or as a function of a frame and
// its index.
function selectionOf(memory, m, count, selection) {
    if (selection === undefined || selection === null)
        return 0;
    const bytes = new Uint8Array(Math.max(count, 1));
    if (typeof selection === 'function') {
        for (let i = 0; i < count; ++i)
            bytes[i] = selection(i) ? 1 : 0;
    } else if (Array.isArray(selection) || selection instanceof Set) {
        for (const index of selection) {
            if (!Number.isInteger(index) || index < 0 || index >= count)
                throw new RangeError(`selection: ${index} is no frame's index (0 to ${count - 1})`);
            bytes[index] = 1;
        }
    } else {
        throw new TypeError('selection must be an array of frame indexes or a function (index) => boolean');
    }
    return memory.copy(bytes);
}

// The facts of records given as JavaScript objects, told to the module's
// records: the C API reads facts from GIFs only (flipset_facts), so each
// frame with known facts gets a GIF of a few bytes that has them: its image's
// size, its own colour table or none, and its transparency where the record
// leaves it to the frame GIF (-1); the header's, its screen.
function factsIn(m, pointer, animation, files) {
    const memory = new Allocations(m);
    let set = files;
    try {
        const report = memory.zeros(REPORT_BYTES);
        if (set === 0) {
            const synthetic = [];
            const screen = animation.header;
            if (Number.isInteger(screen?.screenWidth) && Number.isInteger(screen?.screenHeight))
                synthetic.push([screen.filename, factsGif(screen.screenWidth, screen.screenHeight, null)]);
            for (const frame of animation.frames)
                if (Number.isInteger(frame?.width) && Number.isInteger(frame?.height) &&
                    typeof frame.ownColors === 'boolean')
                    synthetic.push([frame.filename, factsGif(frame.width, frame.height, frame)]);
            if (synthetic.length === 0)
                return;
            const seen = new Set();
            set = setOf(m, synthetic.map(([name, bytes]) => [nameIn('name', name), bytes])
                .filter(([name]) => !seen.has(latin1.decode(name)) && seen.add(latin1.decode(name))));
        }
        m._flipset_facts(pointer, set, report);
    } finally {
        memory.free();
        if (set !== files)
            m._flipset_files_free(set);
    }
}

function factsGif(width, height, frame) {
    const word = (n) => [n & 0xFF, (n >> 8) & 0xFF];
    const table = [0, 0, 0, 255, 255, 255];
    const bytes = [0x47, 0x49, 0x46, 0x38, 0x39, 0x61, ...word(width), ...word(height), 0x80, 0, 0, ...table];
    if (frame !== null) {
        if (frame.transparent && frame.transpar === -1)
            bytes.push(0x21, 0xF9, 4, 1, 0, 0, 0, 0);
        bytes.push(0x2C, 0, 0, 0, 0, ...word(width), ...word(height), frame.ownColors ? 0x80 : 0,
                   ...(frame.ownColors ? table : []), 2, 2, 0x44, 0x01, 0);
    }
    bytes.push(0x3B);
    return Uint8Array.from(bytes);
}

function editIn(module, animation, run, files) {
    const m = module.m;
    const memory = new Allocations(m);
    let pointer = 0;
    let set = 0;
    try {
        pointer = writeAnimation(m, animation);
        set = files === undefined ? 0 : setOf(m, inputsOf('files', files));
        factsIn(m, pointer, animation, set);
        const report = memory.zeros(REPORT_BYTES);
        const count = animation.frames.length;
        const status = run(m, pointer, report, memory, count, set);
        if (status !== 0)
            throw refusal(m, report, 'edit');
        Object.assign(animation, readAnimation(m, pointer));
        return dependentOf(m, report);
    } catch (error) {
        if (error instanceof OutOfMemory)
            throw new RangeError('flipset: not enough memory for the edit');
        throw error;
    } finally {
        memory.free();
        m._flipset_animation_free(pointer);
        m._flipset_files_free(set);
    }
}

// Runs an edit on the thread's module; the records are read at the call.
function edit(animation, run, files) {
    try {
        if (animation === null || typeof animation !== 'object' || !Array.isArray(animation.frames))
            throw new TypeError('animation must be { header, frames: [...] }');
    } catch (error) {
        return Promise.reject(error);
    }
    return inModule((module) => editIn(module, animation, run, files), null, () => null);
}

function optionsObject(what, options) {
    if (options === undefined || options === null)
        return {};
    if (typeof options !== 'object')
        throw new TypeError(`${what}: options must be an object`);
    return options;
}

function numberArgument(what, value) {
    if (typeof value !== 'number' || !Number.isFinite(value))
        throw new TypeError(`${what} must be a finite number`);
    return value;
}

/**
 * Plays the frames `factor` times as fast: delays divided by it, rounded so
 * that the whole length is right to a hundredth, never below 2 hundredths
 * (browsers play 0 and 1 as 10) unless `allowFast`. Options: `selection`,
 * `allowFast`. Resolves to the number of dependent frames moved (0).
 */
export function retime(animation, factor, options) {
    return edit(animation, (m, pointer, report, memory, count) => {
        const { selection, allowFast } = optionsObject('retime', options);
        return m._flipset_retime(pointer, selectionOf(memory, m, count, selection),
                                 numberArgument('retime: factor', factor), allowFast ? 1 : 0, report);
    });
}

/** Sets the selected delays so that the frames play at `fps` frames a second. */
export function setRate(animation, fps, options) {
    return edit(animation, (m, pointer, report, memory, count) => {
        const { selection, allowFast } = optionsObject('setRate', options);
        return m._flipset_set_rate(pointer, selectionOf(memory, m, count, selection),
                                   numberArgument('setRate: fps', fps), allowFast ? 1 : 0, report);
    });
}

/** Sets the delay of the selected frames (all without `selection`), in hundredths. */
export function setDelay(animation, delay, options) {
    return edit(animation, (m, pointer, report, memory, count) => {
        const { selection } = optionsObject('setDelay', options);
        return m._flipset_set_delay(pointer, selectionOf(memory, m, count, selection),
                                    numberOf('setDelay: delay', delay), report);
    });
}

/** The selected frames (all without `selection`) in reverse order. */
export function reverse(animation, options) {
    return edit(animation, (m, pointer, report, memory, count) => {
        const { selection } = optionsObject('reverse', options);
        return m._flipset_reverse(pointer, selectionOf(memory, m, count, selection), report);
    });
}

/**
 * Keeps the selected frames and leaves out the others; with `keepTime`, a
 * left-out frame's delay goes to the frame kept before it.
 */
export function keepFrames(animation, selection, options) {
    return edit(animation, (m, pointer, report, memory, count) => {
        const { keepTime } = optionsObject('keepFrames', options);
        return m._flipset_keep(pointer, selectionOf(memory, m, count, selection), 1,
                               keepTime ? 1 : 0, report);
    });
}

/** Leaves out the selected frames; with `keepTime`, their delay goes to the frame before. */
export function dropFrames(animation, selection, options) {
    return edit(animation, (m, pointer, report, memory, count) => {
        const { keepTime } = optionsObject('dropFrames', options);
        return m._flipset_keep(pointer, selectionOf(memory, m, count, selection), 0,
                               keepTime ? 1 : 0, report);
    });
}

/** Forward, then back: 1 2 3 4 3 2. */
export function pingPong(animation) {
    return edit(animation, (m, pointer, report) => m._flipset_ping_pong(pointer, report));
}

/** Each selected frame twice, the copy right behind it. */
export function duplicate(animation, options) {
    return edit(animation, (m, pointer, report, memory, count) => {
        const { selection } = optionsObject('duplicate', options);
        return m._flipset_duplicate(pointer, selectionOf(memory, m, count, selection), report);
    });
}

/** Moves the selected frames, in their order, to stand before frame `to` (the frame count: the end). */
export function move(animation, selection, to) {
    return edit(animation, (m, pointer, report, memory, count) => {
        if (!Number.isInteger(to) || to < 0)
            throw new RangeError('move: to must be a frame\'s index');
        return m._flipset_move(pointer, selectionOf(memory, m, count, selection), to, report);
    });
}

/** Leaves out frames that repeat the frame before (bytes and settings), adding their delay to it. */
export function removeRepeats(animation, files) {
    return edit(animation, (m, pointer, report, memory, count, set) =>
        m._flipset_remove_repeats(pointer, set, report), files);
}

/**
 * Inserts the animation `other` (records, with its files `otherFiles`) before
 * frame `at` of `animation`, whose files are `files` (a Map): the other's
 * files are added to `files` under names none of them has, its frames keep
 * their own colours, the screen grows to hold both, and they stand at the top
 * left or centred (`place: 'centre'`). Loop count and extensions stay
 * `animation`'s.
 */
export function insert(animation, files, at, other, otherFiles, options) {
    try {
        if (!(files instanceof Map))
            throw new TypeError('insert: files must be a Map, which takes the other\'s files');
        if (other === null || typeof other !== 'object' || !Array.isArray(other.frames))
            throw new TypeError('insert: other must be { header, frames: [...] }');
    } catch (error) {
        return Promise.reject(error);
    }
    return edit(animation, (m, pointer, report, memory, count, set) => {
        const { place = 'top-left' } = optionsObject('insert', options);
        const where = { 'top-left': 0, centre: 1, center: 1 }[place];
        if (where === undefined)
            throw new TypeError('insert: place must be "top-left" or "centre"');
        if (!Number.isInteger(at) || at < 0)
            throw new RangeError('insert: at must be a frame\'s index');
        const otherPointer = writeAnimation(m, other);
        let otherSet = 0;
        try {
            otherSet = setOf(m, inputsOf('insert: otherFiles', otherFiles));
            factsIn(m, otherPointer, other, otherSet);
            const status = m._flipset_insert(pointer, set, at, otherPointer, otherSet, where, report);
            if (status === 0) {
                const known = new Set([...files.keys()].map((name) => latin1.decode(nameIn('name', name))));
                for (const [name, bytes] of filesOut(m, set, { only: (n) => !known.has(n) }))
                    files.set(name, bytes);
            }
            return status;
        } finally {
            m._flipset_animation_free(otherPointer);
            m._flipset_files_free(otherSet);
        }
    }, files);
}

/** Appends the animation `other` at the end of `animation`: `insert` at the frame count. */
export function concat(animation, files, other, otherFiles, options) {
    return insert(animation, files, animation?.frames?.length ?? 0, other, otherFiles, options);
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

const operations = { split, look, assemble, keep, parse, format, version };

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
        async assemble(control, files, options) {
            if (files !== null && typeof files === 'object' && 'keptId' in files) {
                const kept = held.get(files.keptId);
                if (kept === undefined)
                    throw new TypeError('assemble: these kept files have been released');
                return assemble(control, kept, options);
            }
            return assemble(control, files, options);
        },
        async release(id) {
            held.get(id)?.release();
            held.delete(id);
        },
    };
    // A call's options as the caller sent them: progress goes back as
    // messages, and a stop is a flag the caller sets in shared memory.
    const optionsFrom = (id, options) => {
        if (options === null || typeof options !== 'object')
            return options;
        const { progress, stopFlag, ...rest } = options;
        if (progress)
            rest.onProgress = (frames, bytes) => { scope.postMessage({ id, progress: [frames, bytes] }); };
        if (stopFlag) {
            const flag = new Int32Array(stopFlag);
            rest.signal = { get aborted() { return Atomics.load(flag, 0) !== 0; }, reason: undefined };
        }
        return rest;
    };
    scope.addEventListener('message', async (event) => {
        const { id, operation, args: given, spares = [] } = event.data ?? {};
        if (!Object.hasOwn(run, operation))
            return;
        const args = given ?? [];
        const at = operation === 'split' || operation === 'look' ? 1 : operation === 'assemble' ? 2 : -1;
        if (at >= 0 && args.length > at)
            args[at] = optionsFrom(id, args[at]);
        try {
            const result = await run[operation](...args);
            // The call has read its inputs: the caller's copies go back to it,
            // to be filled again by its next call.
            scope.postMessage({ id, result, spares }, [...transferList(result), ...spares]);
        } catch (error) {
            scope.postMessage({ id, error: errorOf(error), stopped: error?.name === 'AbortError' });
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
        if (data.progress !== undefined) {
            call.onProgress?.(...data.progress);
            return;
        }
        this.waiting.delete(data.id);
        this.idle();
        // Aborted before its answer is here, a call rejects, whether the
        // worker saw the flag in time or had finished already: the caller
        // who aborted gets the same answer however fast the worker was.
        if (call.signal?.aborted) {
            call.reject(call.signal.reason);
        } else if (data.error === undefined) {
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
    send(operation, args, transfer, spares = [], { onProgress, signal } = {}) {
        if (this.failure !== null)
            return Promise.reject(this.failure);
        return new Promise((resolve, reject) => {
            const id = ++this.next;
            this.waiting.set(id, { resolve, reject, onProgress, signal });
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
    // onProgress and signal stay here: the worker is asked for progress
    // messages, and told to stop through a flag in shared memory where there
    // is any (Node.js; pages that are cross-origin isolated), else at the call.
    const remote = (what, options) => {
        const { onProgress, signal, transfer, ...rest } = progressOptions(what, options);
        if (onProgress)
            rest.progress = true;
        if (signal && typeof SharedArrayBuffer === 'function' && globalThis.crossOriginIsolated !== false) {
            const flag = new SharedArrayBuffer(4);
            signal.addEventListener('abort', () => Atomics.store(new Int32Array(flag), 0, 1), { once: true });
            rest.stopFlag = flag;
        }
        return [rest, { onProgress, signal }, transfer];
    };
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
        split: call('split', (gif, options) => {
            const [rest, local, transfer] = remote('split', options);
            const channel = least();
            const bytes = handOver('split: gif', gif, transfer, channel);
            return [channel, [[bytes, rest], [bytes.buffer], transfer ? [] : [bytes.buffer], local]];
        }),
        look: call('look', (gif, options) => {
            const [rest, local] = remote('look', options);
            const channel = least();
            const bytes = handOver('look: gif', gif, false, channel);
            return [channel, [[bytes, rest], [bytes.buffer], [bytes.buffer], local]];
        }),
        assemble: call('assemble', (control, files, options) => {
            const [rest, local, transfer] = remote('assemble', options);
            const text = typeof control === 'string' || control === null || typeof control !== 'object' ||
                         ArrayBuffer.isView(control) || control instanceof ArrayBuffer
                ? (typeof control === 'string' ? control : handOver('assemble: control', control, false))
                : structuredClone(control);
            if (files instanceof RemoteKeptFiles) {
                const channel = channelOf(files);
                return [channel, [[text, { keptId: files.keptId }, rest], [], [], local]];
            }
            const channel = least();
            const [map, buffers] = filesOver('assemble', files, transfer, channel);
            return [channel, [[text, map, rest], buffers, transfer ? [] : buffers, local]];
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
