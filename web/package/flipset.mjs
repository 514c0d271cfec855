// flipset for JavaScript: splits GIF animations into frames and a control file,
// and assembles them again, byte for byte as the flipset command line does,
// without decoding a picture. Every call is one run of the library in memory:
// the caller's bytes go in, the files come back, and no file system lies in
// between, so a control file's names reach only the files the caller gave.
import createCore from './flipset-core.mjs';

let corePromise = null;

// A module for the small calls (parse, format, version), made once, on first use.
function core() {
    if (corePromise === null)
        corePromise = createCore();
    return corePromise;
}

// A split or an assembly gets a module of its own (a few milliseconds to
// start). Its results are handed back as views of that module's memory,
// which nothing uses after the call, so no byte is copied out; the memory
// goes when the last result is dropped, and calls never wait for or grow
// each other's memory.
function runCore() {
    return createCore();
}

// The C API's records, as the module lays them out (pinned by its build).
const REPORT_BYTES = 172;
const NAME_BYTES = 257;
const HEADER_FIELDS = ['sizex', 'sizey', 'background', 'ratio', 'loopcount', 'line'];
const FRAME_FIELDS = ['posx', 'posy', 'localcolor', 'disposal', 'input', 'delay', 'transpar', 'line'];
const FIELDS_AT = 260;
const HEADER_BYTES = 284;
const FRAME_BYTES = 292;
const FRAME_COUNT_AT = 284;
const FRAMES_AT = 288;

const utf8 = new TextEncoder();
const latin1 = new TextDecoder('latin1');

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
        const pointer = this.m._malloc(Math.max(count, 1));
        if (pointer === 0)
            throw new OutOfMemory();
        this.pointers.push(pointer);
        return pointer;
    }
    copy(bytes) {
        const pointer = this.bytes(bytes.length);
        this.m.HEAPU8.set(bytes, pointer);
        return pointer;
    }
    string(text) {
        return this.copy(utf8.encode(`${text}\0`));
    }
    free() {
        for (const pointer of this.pointers)
            this.m._free(pointer);
        this.pointers = [];
    }
}

// The report of a call whose module could not get the memory for its run, as
// the library gives it.
const NO_MEMORY = { status: 1, code: 36, line: 1, text: '\nerror in line 1 (36)  not enough memory\n' };

class OutOfMemory extends Error {}

function readReport(m, pointer) {
    const text = m.HEAPU8.subarray(pointer + 12, pointer + REPORT_BYTES);
    const end = text.indexOf(0);
    return {
        status: m.HEAP32[pointer >> 2],
        code: m.HEAP32[(pointer + 4) >> 2],
        line: m.HEAP32[(pointer + 8) >> 2],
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
        record[field] = m.HEAP32[(pointer + FIELDS_AT + 4 * i) >> 2];
    });
    return record;
}

function readAnimation(m, pointer) {
    const count = m.HEAPU32[(pointer + FRAME_COUNT_AT) >> 2];
    const frames = m.HEAPU32[(pointer + FRAMES_AT) >> 2];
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
        const animation = m.HEAPU32[out >> 2];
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
            m.HEAP32[(pointer + FIELDS_AT + 4 * i) >> 2] =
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
    const pointer = m._flipset_animation_new(count);
    if (pointer === 0)
        throw new RangeError('flipset: not enough memory');
    const memory = new Allocations(m);
    try {
        writeRecord(m, pointer, animation.header, HEADER_FIELDS, 'header');
        const frames = m.HEAPU32[(pointer + FRAMES_AT) >> 2];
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
        const textPointer = m.HEAPU32[text >> 2];
        const bytes = m.HEAPU8.slice(textPointer, textPointer + m.HEAPU32[size >> 2]);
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

function controlBytes(m, control) {
    if (typeof control === 'string')
        return utf8.encode(control);
    if (control !== null && typeof control === 'object' && !ArrayBuffer.isView(control) &&
        !(control instanceof ArrayBuffer))
        return formatIn(m, control);
    return bytesOf('assemble: control', control);
}

/**
 * Splits a GIF into "_000_.gif" (the header), "_001_.gif", ... and the control
 * file "_000_.ctr". `files` holds every file the command line would leave,
 * after a failure too (the frames written so far); `control` is the text of
 * "_000_.ctr", or null when there is none, and `animation` its records.
 * `loopCount` is the input's own loop count, or null when it has no looping
 * extension (the control file says 0, as the command line writes it).
 */
export async function split(gif) {
    const input = bytesOf('split: gif', gif);
    const m = await runCore();
    const memory = new Allocations(m);
    const set = m._flipset_files_new();
    if (set === 0)
        return { ...NO_MEMORY, control: null, animation: null, loopCount: null, files: new Map() };
    let report;
    let loopCount;
    try {
        const inputPointer = memory.copy(input);
        const loop = memory.bytes(4);
        const reportPointer = memory.bytes(REPORT_BYTES);
        m._flipset_split_memory(inputPointer, input.length, set, loop, reportPointer);
        report = readReport(m, reportPointer);
        loopCount = m.HEAP32[loop >> 2];
    } catch (error) {
        if (!(error instanceof OutOfMemory))
            throw error;
        return { ...NO_MEMORY, control: null, animation: null, loopCount: null, files: new Map() };
    }
    // By name, as a folder lists them: "_000_.ctr", "_000_.gif", "_001_.gif", ...
    const count = m._flipset_files_count(set);
    const named = [];
    for (let i = 0; i < count; ++i)
        named.push([m.UTF8ToString(m._flipset_files_name(set, i)), i]);
    named.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
    // The set's files stay where the run left them; nothing runs in this
    // module again, so the views stay valid.
    const size = memory.bytes(4);
    const files = new Map();
    for (const [name, i] of named) {
        const data = m._flipset_files_data(set, i, size);
        files.set(name, new Uint8Array(m.HEAPU8.buffer, data, m.HEAPU32[size >> 2]));
    }
    const controlFile = files.get('_000_.ctr');
    const control = controlFile === undefined ? null : latin1.decode(controlFile);
    const animation =
        controlFile === undefined ? null : parseIn(await core(), controlFile).animation;
    return { ...report, control, animation, loopCount: loopCount < 0 ? null : loopCount, files };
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

// Puts the files into a new set of the module's; a name that no control file
// can hold is left out.
function setOf(m, memory, inputs) {
    const set = m._flipset_files_new();
    if (set === 0)
        throw new OutOfMemory();
    try {
        for (const [name, bytes] of inputs) {
            if (!isControlName(name))
                continue;
            const data = m._flipset_files_add(set, memory.copy([...name, 0]), 0, bytes.length);
            if (data === 0)
                throw new OutOfMemory();
            m.HEAPU8.set(bytes, data);
        }
    } catch (error) {
        m._flipset_files_free(set);
        throw error;
    }
    return set;
}

// Frame GIFs held in a module of their own for many assemblies (see `keep`).
class KeptFiles {
    constructor(m, set) {
        this.m = m;
        this.set = set;
    }
    /** Frees the module's copy of the files; the object is of no use after. */
    release() {
        if (this.set !== 0)
            this.m._flipset_files_free(this.set);
        this.set = 0;
    }
}

/**
 * Copies `files` into a module once, for assembling from them again and again
 * (an editor's every change): `assemble(control, kept)` then copies only the
 * control text in and the animation out. `kept.release()` frees them.
 */
export async function keep(files) {
    const inputs = inputsOf('keep', files);
    const m = await runCore();
    const memory = new Allocations(m);
    try {
        return new KeptFiles(m, setOf(m, memory, inputs));
    } catch (error) {
        if (error instanceof OutOfMemory)
            throw new RangeError('flipset: not enough memory to keep the files');
        throw error;
    } finally {
        memory.free();
    }
}

// Assembles the control text from the module's set of files; the animation
// (at gifAt, 0 after a failure) stays in the module's memory.
function runAssembly(m, memory, set, text) {
    const controlPointer = memory.copy(text);
    const gifPointer = memory.bytes(4);
    const sizePointer = memory.bytes(4);
    const reportPointer = memory.bytes(REPORT_BYTES);
    m._flipset_assemble_memory(controlPointer, text.length, set, gifPointer, sizePointer,
                               reportPointer);
    return { report: readReport(m, reportPointer), gifAt: m.HEAPU32[gifPointer >> 2],
             size: m.HEAPU32[sizePointer >> 2] };
}

// An assembly from files kept in their module: the animation is copied out
// and freed there, so the module's memory is used again by the next one.
function assembleKept(kept, text) {
    const { m, set } = kept;
    if (set === 0)
        throw new TypeError('assemble: these kept files have been released');
    const memory = new Allocations(m);
    try {
        const { report, gifAt, size } = runAssembly(m, memory, set, text);
        const gif = gifAt === 0 ? null : m.HEAPU8.slice(gifAt, gifAt + size);
        m._flipset_free(gifAt);
        return { ...report, gif };
    } catch (error) {
        if (!(error instanceof OutOfMemory))
            throw error;
        return { ...NO_MEMORY, gif: null };
    } finally {
        memory.free();
    }
}

/**
 * Assembles the animation that `control` describes: its text (a string, or
 * bytes), or its records as `parse` and `split` give them. The header and
 * frame GIFs are looked up in `files` (or files kept by `keep`) by the names
 * the control file uses, byte for byte; a name that no control file can hold
 * is left out.
 */
export async function assemble(control, files) {
    if (files instanceof KeptFiles)
        return assembleKept(files, controlBytes(await core(), control));
    const inputs = inputsOf('assemble', files);
    const text = controlBytes(await core(), control);
    const m = await runCore();
    const memory = new Allocations(m);
    try {
        const { report, gifAt, size } = runAssembly(m, memory, setOf(m, memory, inputs), text);
        // A view of the module's memory, which nothing uses after this call.
        const gif = gifAt === 0 ? null : new Uint8Array(m.HEAPU8.buffer, gifAt, size);
        return { ...report, gif };
    } catch (error) {
        if (!(error instanceof OutOfMemory))
            throw error;
        return { ...NO_MEMORY, gif: null };
    }
}

/**
 * Reads a control text into records, with the reader the assembler uses: the
 * numbers are exactly those it would write. On a failure `animation` is null
 * and the report is the one the assembler gives for that text.
 */
export async function parse(control) {
    const m = await core();
    const bytes = typeof control === 'string' ? utf8.encode(control)
                                              : bytesOf('parse: control', control);
    return parseIn(m, bytes);
}

/** Writes records in the control file's columns, as a split writes them. */
export async function format(animation) {
    const m = await core();
    return new TextDecoder().decode(formatIn(m, animation));
}

/** The version of the flipset core, "MAJOR.MINOR.PATCH". */
export async function version() {
    const m = await core();
    return m.UTF8ToString(m._flipset_version());
}

const operations = { split, assemble, parse, format, version };

// A result's bytes in one buffer of their own, which is handed over to the
// other side rather than copied: a module's memory cannot be handed over.
function packed(result) {
    if (result === null || typeof result !== 'object')
        return [result, []];
    const views = [];
    if (result.gif)
        views.push(result.gif);
    if (result.files)
        views.push(...result.files.values());
    const whole = new Uint8Array(views.reduce((total, view) => total + view.length, 0));
    let at = 0;
    const moved = (view) => {
        whole.set(view, at);
        at += view.length;
        return whole.subarray(at - view.length, at);
    };
    const copy = { ...result };
    if (result.gif)
        copy.gif = moved(result.gif);
    if (result.files)
        copy.files = new Map([...result.files].map(([name, view]) => [name, moved(view)]));
    return [copy, [whole.buffer]];
}

/**
 * Serves the API to the page that started this worker: call it in a worker
 * (`serve(self)`); `worker.mjs` does just that. Results come back with
 * their buffers transferred, not copied.
 */
export function serve(scope) {
    scope.addEventListener('message', async (event) => {
        const { id, operation, args } = event.data ?? {};
        if (!Object.hasOwn(operations, operation))
            return;
        try {
            const [result, transfer] = packed(await operations[operation](...args));
            scope.postMessage({ id, result }, transfer);
        } catch (error) {
            scope.postMessage({ id, error: { name: error.name, message: error.message } });
        }
    });
}

/**
 * The API of a worker that serves it (see `serve`), for the page that started
 * it: the same functions, run off the page's main thread. Arguments are
 * copied to the worker; the caller's buffers stay as they are.
 */
export function connect(worker) {
    let next = 0;
    const waiting = new Map();
    worker.addEventListener('message', (event) => {
        const { id, result, error } = event.data ?? {};
        const call = waiting.get(id);
        if (call === undefined)
            return;
        waiting.delete(id);
        if (error === undefined) {
            call.resolve(result);
        } else {
            const Type = error.name === 'TypeError' ? TypeError
                       : error.name === 'RangeError' ? RangeError : Error;
            call.reject(new Type(error.message));
        }
    });
    const call = (operation) => (...args) => new Promise((resolve, reject) => {
        const id = ++next;
        waiting.set(id, { resolve, reject });
        worker.postMessage({ id, operation, args });
    });
    return Object.fromEntries(Object.keys(operations).map((name) => [name, call(name)]));
}
