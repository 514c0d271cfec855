// cli.mjs on the real file system, compared with the native tool: reports,
// exit statuses and every file, byte for byte.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { fixtures, folderContents, runCli, runNative, tempFolder } from './support.mjs';

// Runs the same arguments in two fresh folders laid out by `prepare`; the
// reports, statuses and everything left in the folders must be the same.
function compare(name, args, prepare) {
    const native = tempFolder();
    const wasm = tempFolder();
    try {
        prepare(native);
        prepare(wasm);
        const expected = runNative(args, native);
        const got = runCli(args, wasm);
        assert.equal(got.out, expected.out, name);
        assert.equal(got.status, expected.status, name);
        assert.deepEqual(folderContents(wasm), folderContents(native), name);
    } finally {
        fs.rmSync(native, { recursive: true, force: true });
        fs.rmSync(wasm, { recursive: true, force: true });
    }
}

test('split and assemble every fixture as the native tool does', () => {
    for (const gifPath of fixtures) {
        compare(`split ${gifPath}`, [gifPath], () => {});
        compare(`assemble ${gifPath}`, ['_000_.ctr', 'again.gif'], (folder) => {
            runNative([gifPath], folder);
        });
    }
});

test('reports and what a failed run leaves are the native ones', () => {
    const bounce = fs.readFileSync(fixtures[0]);
    const withInput = (bytes) => (folder) => fs.writeFileSync(path.join(folder, 'in.gif'), bytes);
    compare('usage', [], () => {});
    compare('too many arguments', ['a', 'b', 'c'], () => {});
    compare('missing input', ['in.gif'], () => {});
    compare('not a GIF', ['in.gif'], withInput(Buffer.from('PNG')));
    compare('cut short', ['in.gif'], withInput(bounce.subarray(0, bounce.length - 30)));
    compare('missing control file', ['anim.ctr', 'out.gif'], () => {});
    compare('frame missing, old output kept', ['_000_.ctr', 'out.gif'], (folder) => {
        runNative([fixtures[0]], folder);
        fs.rmSync(path.join(folder, '_004_.gif'));
        fs.writeFileSync(path.join(folder, 'out.gif'), 'the previous animation');
    });
    compare('empty output path', ['_000_.ctr', ''], (folder) => runNative([fixtures[0]], folder));
});

test('a path naming standard output writes the animation there, then the report', () => {
    const folder = tempFolder();
    try {
        runNative([fixtures[0]], folder);
        const native = runNative(['_000_.ctr', '/dev/stdout'], folder);
        const got = runCli(['_000_.ctr', '/dev/stdout'], folder);
        assert.equal(got.status, 0);
        assert.equal(got.out, native.out);
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
});
