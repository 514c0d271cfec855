// The package's API, compared byte for byte with the native tool.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

import {
    fixtures, folderContents, noErrors, packageDir, report, runNative, tempFolder,
} from './support.mjs';

const flipset = await import(pathToFileURL(path.join(packageDir, 'flipset.mjs')).href);

// What the native tool makes of a GIF: its split and its reassembly.
function nativeRoundTrip(gifPath) {
    const folder = tempFolder();
    try {
        const splitRun = runNative([gifPath], folder);
        const assembleRun = runNative(['_000_.ctr', 'again.gif'], folder);
        const again = fs.readFileSync(path.join(folder, 'again.gif'));
        fs.rmSync(path.join(folder, 'again.gif'));
        return { splitRun, assembleRun, files: folderContents(folder), again };
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
}

test('split and assemble give the native bytes for every fixture', async () => {
    for (const gifPath of fixtures) {
        const native = nativeRoundTrip(gifPath);
        const parts = await flipset.split(new Uint8Array(fs.readFileSync(gifPath)));
        assert.equal(parts.text, native.splitRun.out, gifPath);
        assert.equal(parts.status, 0);
        assert.equal(parts.code, 0);
        assert.equal(parts.line, 1);
        assert.deepEqual([...parts.files.keys()], [...native.files.keys()], gifPath);
        for (const [name, bytes] of native.files)
            assert.deepEqual(Buffer.from(parts.files.get(name)), bytes, `${gifPath}: ${name}`);
        assert.equal(parts.control, native.files.get('_000_.ctr').toString('latin1'));

        const whole = await flipset.assemble(parts.control, parts.files);
        assert.equal(whole.text, native.assembleRun.out);
        assert.deepEqual(Buffer.from(whole.gif), native.again, gifPath);
        // The control file as bytes, and the files as a plain object, do the same.
        const asObject = await flipset.assemble(new TextEncoder().encode(parts.control),
                                                Object.fromEntries(parts.files));
        assert.deepEqual(Buffer.from(asObject.gif), native.again);
    }
});

// Every split report, with the files a failed split leaves, as the native tool leaves them.
test('a broken GIF gives the native report and files, never an exception', async () => {
    const bounce = fs.readFileSync(fixtures[0]);
    const header = 13 + ((bounce[10] & 0x80) ? 3 << ((bounce[10] & 7) + 1) : 0);
    const cases = [
        ['not a GIF', Buffer.from('PNG....'), 18],
        ['second byte', Buffer.from('GXF89a'), 19],
        ['third byte', Buffer.from('GIG89a'), 20],
        ['empty', Buffer.alloc(0), 18],
        ['header cut short', bounce.subarray(0, 12), 35],
        ['trailer missing', bounce.subarray(0, bounce.length - 1), 22],
        ['image data cut short', bounce.subarray(0, bounce.length - 30), 26],
        ['unknown block', Buffer.concat([bounce.subarray(0, header), Buffer.from([0x99])]), 28],
        ['damaged graphic control', Buffer.concat([bounce.subarray(0, header),
                                                   Buffer.from([0x21, 0xF9, 0x03, 0, 0, 0, 0])]), 23],
        ['extension cut short', Buffer.concat([bounce.subarray(0, header),
                                               Buffer.from([0x21, 0xFE, 0x09, 0x41])]), 24],
    ];
    for (const [name, bytes, code] of cases) {
        const folder = tempFolder();
        try {
            fs.writeFileSync(path.join(folder, 'in.gif'), bytes);
            const native = runNative(['in.gif'], folder);
            fs.rmSync(path.join(folder, 'in.gif'));
            const parts = await flipset.split(new Uint8Array(bytes));
            assert.equal(parts.text, native.out, name);
            assert.equal(parts.status, native.status, name);
            assert.equal(parts.code, code, name);
            assert.deepEqual([...parts.files.keys()], [...folderContents(folder).keys()], name);
            for (const [file, content] of folderContents(folder))
                assert.deepEqual(Buffer.from(parts.files.get(file)), content, `${name}: ${file}`);
            assert.equal(parts.control, parts.files.has('_000_.ctr')
                ? folderContents(folder).get('_000_.ctr').toString('latin1') : null);
        } finally {
            fs.rmSync(folder, { recursive: true, force: true });
        }
    }
});

// Every assembly report reachable through the API.
test('a broken control file gives the native report, never an exception', async () => {
    const parts = await flipset.split(new Uint8Array(fs.readFileSync(fixtures[0])));
    const frame = '_001_.gif 0 0 0 0 0 5 -1\n';
    const header = '_000_.gif 0 0 -1 -1 0\n';
    const cases = [
        ['empty', '', 1, 5, "can't open input file"],
        ['header not a GIF', 'ctr.txt 0 0 0 0 0\n', 1, 6, 'file is not in gif format'],
        ['header cut short', 'short.gif 0 0 0 0 0\n', 1, 34, 'unexpected end of input file'],
        ['frame missing', header + 'nothere.gif 0 0 0 0 0 5 -1\n', 3, 10, "can't open input file"],
        ['frame not a GIF', header + 'ctr.txt 0 0 0 0 0 5 -1\n', 3, 11, 'file is not in gif format'],
        ['frame without a table', header + 'bare.gif 0 0 0 0 0 5 -1\n', 3, 14, 'no global color table'],
        ['frame without an image', header + 'trailer.gif 0 0 0 0 0 5 -1\n', 3, 16, 'unknown gif tag'],
        ['name too long', header + 'x'.repeat(257) + ' 0\n', 2, 29, 'string to long'],
        ['record cut short', header + '_001_.gif 0 0\n', 3, 30, 'unexpected end of input file'],
        ['bad number', header + '_001_.gif 0 +1 0 0 0 5 -1\n', 2, 31, 'error reading number'],
        ['a name that leads outside', header + '../x.gif 0 0 0 0 0 5 -1\n', 3, 10, "can't open input file"],
    ];
    const files = new Map(parts.files);
    files.set('ctr.txt', new TextEncoder().encode('not a gif'));
    files.set('short.gif', parts.files.get('_000_.gif').subarray(0, 8));
    files.set('bare.gif', Uint8Array.from([0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 1, 0, 1, 0, 0, 0, 0, 0x3B]));
    const table = parts.files.get('_000_.gif');
    files.set('trailer.gif', table);  // a header GIF: screen, table, trailer
    assert.equal((await flipset.assemble(header + frame, files)).text, noErrors);
    for (const [name, control, line, code, message] of cases) {
        const result = await flipset.assemble(control, files);
        assert.equal(result.text, report(line, code, message), name);
        assert.equal(result.status, 1, name);
        assert.equal(result.code, code, name);
        assert.equal(result.line, line, name);
        assert.equal(result.gif, null, name);
    }
    // The same cases through the native tool, for the reports' bytes.
    const folder = tempFolder();
    try {
        for (const [name, bytes] of files)
            fs.writeFileSync(path.join(folder, name), bytes);
        for (const [name, control] of cases.filter(([n]) => n !== 'a name that leads outside')) {
            fs.writeFileSync(path.join(folder, 'c.ctr'), control);
            const native = runNative(['c.ctr', 'out.gif'], folder);
            assert.equal((await flipset.assemble(control, files)).text, native.out, name);
        }
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
});

test('wrong arguments are refused as programming errors', async () => {
    await assert.rejects(flipset.split('not bytes'), TypeError);
    await assert.rejects(flipset.assemble(42, new Map()), TypeError);
    await assert.rejects(flipset.assemble('', null), TypeError);
    await assert.rejects(flipset.assemble('', { 'a.gif': 'text' }), TypeError);
    assert.equal(await flipset.version(), JSON.parse(
        fs.readFileSync(path.join(packageDir, 'package.json'), 'utf8')).version);
});

test('calls are independent, at once and one after another', async () => {
    const inputs = fixtures.map((f) => new Uint8Array(fs.readFileSync(f)));
    const first = await Promise.all(inputs.map((gif) => flipset.split(gif)));
    const second = await Promise.all(inputs.map((gif) => flipset.split(gif)));
    for (let i = 0; i < inputs.length; ++i)
        assert.deepEqual(second[i].files, first[i].files);
    // A failure in between leaves nothing behind for the next call.
    await flipset.split(new Uint8Array(fs.readFileSync(fixtures[0])).subarray(0, 900));
    const again = await flipset.split(inputs[1]);
    assert.deepEqual(again.files, first[1].files);
});

test('works in a Worker', async () => {
    const { Worker } = await import('node:worker_threads');
    const source = `
        import { parentPort, workerData } from 'node:worker_threads';
        const flipset = await import(workerData.module);
        const parts = await flipset.split(workerData.gif);
        const whole = await flipset.assemble(parts.control, parts.files);
        parentPort.postMessage({ text: whole.text, gif: whole.gif });`;
    const gif = new Uint8Array(fs.readFileSync(fixtures[0]));
    const worker = new Worker(new URL(`data:text/javascript,${encodeURIComponent(source)}`), {
        workerData: { module: pathToFileURL(path.join(packageDir, 'flipset.mjs')).href, gif },
    });
    const message = await new Promise((resolve, reject) => {
        worker.once('message', resolve);
        worker.once('error', reject);
    });
    await worker.terminate();
    const native = nativeRoundTrip(fixtures[0]);
    assert.equal(message.text, noErrors);
    assert.deepEqual(Buffer.from(message.gif), native.again);
});
