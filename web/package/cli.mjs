#!/usr/bin/env node
// flipset on the command line, through WebAssembly: the same arguments, report,
// exit status and files as the native tool.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

const require = createRequire(import.meta.url);
const createCore = require('./flipset-node.cjs');

// A write past a file size limit fails and is reported, as in the native tool,
// instead of ending the process. Node.js already ignores SIGPIPE.
process.on('SIGXFSZ', () => {});

// The run is one synchronous call, which a signal cannot stop half way. An
// interruption is held until the run has finished (its files complete or
// removed, never left half written), then ends the process as it would have.
let interruption = null;
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP', 'SIGQUIT'])
    process.once(signal, () => {
        interruption = signal;
    });

// The descriptors that Node.js itself holds (its event loop's, its signal
// pipe, ...), made with close-on-exec, unlike those a caller hands down
// (a shell's "3<file" or a process substitution). A run must never reach
// them, whatever name leads there: writing into them can hang or crash
// Node.js. Read from /proc before the module opens anything.
function ownDescriptors() {
    const own = new Set();
    let names = [];
    try {
        names = fs.readdirSync('/proc/self/fd');
    } catch {
        return own;
    }
    for (const name of names) {
        const fd = Number(name);
        if (fd < 3)
            continue;
        try {
            const flags = parseInt(/^flags:\s*([0-7]+)/m.exec(
                fs.readFileSync(`/proc/self/fdinfo/${fd}`, 'latin1'))[1], 8);
            const info = fs.fstatSync(fd);
            // Devices (/dev/null, /dev/urandom) are anyone's to open.
            if (flags & 0o2000000 && !info.isCharacterDevice() && !info.isBlockDevice())
                own.add(`${info.dev}:${info.ino}`);
        } catch {
            // Gone already: the directory listing's own descriptor.
        }
    }
    return own;
}
const nodeDescriptors = ownDescriptors();

const m = await createCore();

// The module opens files through Node.js. Two things differ from the
// system's own open:
// - Node.js's own descriptors, under any name (/dev/fd/5, /proc/self/fd/5,
//   a link to them), are refused as a file that may not be opened.
// - Node.js reads and writes at positions, which pipes, FIFOs and devices
//   refuse (ESPIPE): those are read and written in order, as the native tool
//   does.
const moduleOpen = m.FS.open;
m.FS.open = function openLikeTheSystem(...args) {
    const stream = moduleOpen.apply(this, args);
    if (stream.nfd === undefined)
        return stream;
    let info;
    try {
        info = fs.fstatSync(stream.nfd);
    } catch {
        return stream;
    }
    if (!info.isFile() && nodeDescriptors.has(`${info.dev}:${info.ino}`)) {
        m.FS.close(stream);
        throw new m.FS.ErrnoError(2);  // EACCES
    }
    if (!info.isFile() && !info.isDirectory())
        stream.seekable = false;
    return stream;
};

function cString(text) {
    const size = m.lengthBytesUTF8(text) + 1;
    const pointer = m._malloc(size);
    m.stringToUTF8(text, pointer, size);
    return pointer;
}

// A path that names a descriptor this process has open (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N, a process substitution): the native tool writes
// through that descriptor. The module's file system cannot reach Node.js's
// descriptors, so the animation is made in a private folder and then written
// to the descriptor, which keeps a shell's appending as it is.
function namedDescriptor(name) {
    const standard = ['/dev/stdin', '/dev/stdout', '/dev/stderr'].indexOf(name);
    if (standard >= 0)
        return standard;
    const match = /^\/(?:dev|proc\/self|proc\/thread-self)\/fd\/(\d+)$/.exec(name);
    return match ? Number(match[1]) : -1;
}

function runAssemble(control, output) {
    const report = m._malloc(REPORT_BYTES);
    m._flipset_assemble(cString(control), cString(output), 0, report);
    return report;
}

// A report's size: its status, code, line and text, then what the library's
// other calls report (web/wasm/module.cpp pins it).
const REPORT_BYTES = 228;

function readReport(report) {
    const text = m.HEAPU8.subarray(report + 12, report + 12 + 160);
    const length = text.indexOf(0);
    return {
        status: m.HEAP32[report >> 2],
        line: m.HEAP32[(report + 8) >> 2],
        text: Buffer.from(text.subarray(0, length < 0 ? text.length : length)),
    };
}

// Whether `fd` (0, 1 or 2) is open for writing. Node.js opens /dev/null
// read-write in place of a standard descriptor that the caller closed, so
// such a one counts as closed.
function writableDescriptor(fd) {
    let flags;
    try {
        fs.fstatSync(fd);
        flags = parseInt(/^flags:\s*([0-7]+)/m.exec(
            fs.readFileSync(`/proc/self/fdinfo/${fd}`, 'latin1'))[1], 8);
    } catch {
        // Without /proc, a write of nothing tells whether it may be written.
        try {
            fs.writeSync(fd, Buffer.alloc(0));
            return true;
        } catch {
            return false;
        }
    }
    if ((flags & 3) === 0)  // O_RDONLY
        return false;
    return !((flags & 3) === 2 && closedByCaller(fd));
}

// Whether Node.js put /dev/null, read-write, where the caller left `fd` closed.
function closedByCaller(fd) {
    try {
        const flags = parseInt(/^flags:\s*([0-7]+)/m.exec(
            fs.readFileSync(`/proc/self/fdinfo/${fd}`, 'latin1'))[1], 8);
        return (flags & 3) === 2 && fs.readlinkSync(`/proc/self/fd/${fd}`) === '/dev/null';
    } catch {
        return false;
    }
}

function assembleThroughDescriptor(control, fd) {
    const open = writableDescriptor(fd);
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'flipset-'));
    try {
        // The empty path is refused as any output that cannot be opened.
        const result = readReport(runAssemble(control, open ? path.join(folder, 'out.gif') : ''));
        if (result.status !== 0)
            return result;
        const gif = fs.readFileSync(path.join(folder, 'out.gif'));
        try {
            for (let done = 0; done < gif.length;)
                done += fs.writeSync(fd, gif, done, gif.length - done);
        } catch {
            return {
                status: 1,
                text: Buffer.from(`\nerror in line ${result.line} (32)  can't write output file\n`),
            };
        }
        return result;
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
}

// The arguments as the caller gave them. Node.js decodes them as UTF-8 and
// turns bytes that are not into U+FFFD, which would name another file (an
// output written there, an input read from there): such an argument is taken
// as the empty name, which opens nothing, so the run reports it can't open it.
function callersArguments(args) {
    let raw;
    try {
        raw = fs.readFileSync('/proc/self/cmdline');
    } catch {
        return args;
    }
    const parts = [];
    for (let start = 0, end; (end = raw.indexOf(0, start)) >= 0; start = end + 1)
        parts.push(raw.subarray(start, end));
    const given = parts.slice(parts.length - args.length);
    if (given.length !== args.length)
        return args;
    return args.map((arg, i) => (Buffer.from(arg).equals(given[i]) ? arg : ''));
}

const args = callersArguments(process.argv.slice(2));
let result;
if (args.length === 2 && namedDescriptor(args[1]) >= 3) {
    // Not a descriptor the module can reach: refused after the control file
    // is opened, as any output that cannot be opened (the empty path).
    result = readReport(runAssemble(args[0], ''));
} else if (args.length === 2 && namedDescriptor(args[1]) >= 0) {
    result = assembleThroughDescriptor(args[0], namedDescriptor(args[1]));
} else {
    const report = m._malloc(REPORT_BYTES);
    if (args.length === 2)
        m._flipset_assemble(cString(args[0]), cString(args[1]), 0, report);
    else if (args.length === 1)
        m._flipset_split(cString(args[0]), 0, report);
    else
        m._flipset_split(0, 0, report);  // a missing path gives the usage report
    result = readReport(report);
}

process.exitCode = result.status;
// A report that cannot be delivered must not pass for success: standard
// output closed by the caller, or a write to it that fails.
if (closedByCaller(1) && process.exitCode === 0)
    process.exitCode = 1;
process.stdout.on('error', () => {
    if (process.exitCode === 0)
        process.exitCode = 1;
});
process.stdout.write(result.text);
if (interruption !== null)
    setImmediate(() => process.kill(process.pid, interruption));
