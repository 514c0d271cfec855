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

const m = await createCore();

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
    const report = m._malloc(12 + 160);
    m._flipset_assemble(cString(control), cString(output), 0, report);
    return report;
}

function readReport(report) {
    const text = m.HEAPU8.subarray(report + 12, report + 12 + 160);
    const length = text.indexOf(0);
    return {
        status: m.HEAP32[report >> 2],
        line: m.HEAP32[(report + 8) >> 2],
        text: Buffer.from(text.subarray(0, length < 0 ? text.length : length)),
    };
}

function assembleThroughDescriptor(control, fd) {
    let open = true;
    try {
        fs.fstatSync(fd);
    } catch {
        open = false;
    }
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

const args = process.argv.slice(2);
let result;
if (args.length === 2 && namedDescriptor(args[1]) >= 0) {
    result = assembleThroughDescriptor(args[0], namedDescriptor(args[1]));
} else {
    const report = m._malloc(12 + 160);
    if (args.length === 2)
        m._flipset_assemble(cString(args[0]), cString(args[1]), 0, report);
    else if (args.length === 1)
        m._flipset_split(cString(args[0]), 0, report);
    else
        m._flipset_split(0, 0, report);  // a missing path gives the usage report
    result = readReport(report);
}

process.exitCode = result.status;
// A report that cannot be delivered must not pass for success.
process.stdout.on('error', () => {
    if (process.exitCode === 0)
        process.exitCode = 1;
});
process.stdout.write(result.text);
if (interruption !== null)
    setImmediate(() => process.kill(process.pid, interruption));
