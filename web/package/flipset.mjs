// flipset for JavaScript: splits GIF animations into frames and a control file,
// and assembles them again, byte for byte as the flipset command line does,
// without decoding a picture.
import createCore from './flipset-core.mjs';

let corePromise = null;
let runCount = 0;

// The module is made once, on first use; every call gets a folder of its own
// in the module's in-memory file system, removed when the call returns.
function core() {
    if (corePromise === null)
        corePromise = createCore();
    return corePromise;
}

// The C API's flipset_report: three ints, then 160 bytes of text.
const REPORT_BYTES = 12 + 160;

function cString(m, text) {
    const size = m.lengthBytesUTF8(text) + 1;
    const pointer = m._malloc(size);
    m.stringToUTF8(text, pointer, size);
    return pointer;
}

// Calls `entry` with the paths as C strings and a report to fill; returns the report.
function call(m, entry, paths) {
    const pointers = paths.map((path) => cString(m, path));
    const report = m._malloc(REPORT_BYTES);
    try {
        entry(...pointers, report);
        return {
            status: m.HEAP32[report >> 2],
            code: m.HEAP32[(report + 4) >> 2],
            line: m.HEAP32[(report + 8) >> 2],
            text: m.UTF8ToString(report + 12, 160),
        };
    } finally {
        for (const pointer of pointers)
            m._free(pointer);
        m._free(report);
    }
}

function removeTree(FS, path) {
    for (const name of FS.readdir(path)) {
        if (name === '.' || name === '..')
            continue;
        const child = `${path}/${name}`;
        if (FS.isDir(FS.lstat(child).mode))
            removeTree(FS, child);
        else
            FS.unlink(child);
    }
    FS.rmdir(path);
}

function withRunFolder(m, body) {
    const folder = `/run-${++runCount}`;
    m.FS.mkdir(folder);
    try {
        return body(folder);
    } finally {
        removeTree(m.FS, folder);
    }
}

// A name the control file may use: relative, and never leading out of the
// folder. Other names are not written, so the run reports them as missing,
// as the command line would a file that is not there.
function safeName(name) {
    return typeof name === 'string' && name !== '' && !name.startsWith('/') &&
           !name.split('/').some((part) => part === '..' || part === '.' || part === '');
}

function writeNamed(FS, folder, name, bytes) {
    const parts = name.split('/');
    let path = folder;
    for (const part of parts.slice(0, -1)) {
        path += `/${part}`;
        if (!FS.analyzePath(path).exists)
            FS.mkdir(path);
    }
    FS.writeFile(`${folder}/${name}`, bytes);
}

function checkBytes(what, value) {
    if (!(value instanceof Uint8Array))
        throw new TypeError(`${what} must be a Uint8Array`);
}

/**
 * Splits a GIF into "_000_.gif" (the header), "_001_.gif", ... and the control
 * file "_000_.ctr". `files` holds every file the command line would leave,
 * after a failure too (the frames written so far); `control` is the text of
 * "_000_.ctr", or null when there is none.
 */
export async function split(gif) {
    checkBytes('split: gif', gif);
    const m = await core();
    return withRunFolder(m, (folder) => {
        m.FS.mkdir(`${folder}/out`);
        m.FS.writeFile(`${folder}/input.gif`, gif);
        const report =
            call(m, m._flipset_split, [`${folder}/input.gif`, `${folder}/out`]);
        const files = new Map();
        const names = m.FS.readdir(`${folder}/out`).filter((n) => n !== '.' && n !== '..');
        for (const name of names.sort())
            files.set(name, m.FS.readFile(`${folder}/out/${name}`));
        const control = files.has('_000_.ctr')
            ? new TextDecoder('latin1').decode(files.get('_000_.ctr'))
            : null;
        return { ...report, control, files };
    });
}

/**
 * Assembles the animation that `control` describes. The header and frame GIFs
 * are looked up in `files` by the names the control file uses.
 */
export async function assemble(control, files) {
    const controlBytes = typeof control === 'string' ? new TextEncoder().encode(control) : control;
    checkBytes('assemble: control', controlBytes);
    if (files === null || typeof files !== 'object')
        throw new TypeError('assemble: files must be a Map or an object of Uint8Arrays');
    const entries = files instanceof Map ? [...files] : Object.entries(files);
    for (const [name, bytes] of entries)
        checkBytes(`assemble: files[${JSON.stringify(name)}]`, bytes);
    const m = await core();
    return withRunFolder(m, (folder) => {
        m.FS.mkdir(`${folder}/in`);
        for (const [name, bytes] of entries)
            if (safeName(name))
                writeNamed(m.FS, `${folder}/in`, name, bytes);
        m.FS.writeFile(`${folder}/control.ctr`, controlBytes);
        const report = call(m, m._flipset_assemble,
                            [`${folder}/control.ctr`, `${folder}/out.gif`, `${folder}/in`]);
        const gif = report.status === 0 ? m.FS.readFile(`${folder}/out.gif`) : null;
        return { ...report, gif };
    });
}

/** The version of the flipset core, "MAJOR.MINOR.PATCH". */
export async function version() {
    const m = await core();
    return m.UTF8ToString(m._flipset_version());
}
