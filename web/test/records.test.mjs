// The API's runs in memory beyond split and assemble: records, the input's
// loop count, the kinds of bytes it takes, names that reach only the caller's
// files, and require() from CommonJS.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { fixtures, noErrors, packageDir, report, runNative, tempFolder } from './support.mjs';

const flipset = await import(pathToFileURL(path.join(packageDir, 'flipset.mjs')).href);
const bounce = new Uint8Array(fs.readFileSync(fixtures[0]));

test('split hands back records and the loop count; the records assemble as the text does, with the loop count and extensions', async () => {
    for (const gifPath of fixtures) {
        const parts = await flipset.split(new Uint8Array(fs.readFileSync(gifPath)));
        assert.equal(parts.status, 0, gifPath);
        // The records write out as the very text the split wrote, but for the
        // loop count, which a control text always says is 0.
        const asText = structuredClone(parts.animation);
        asText.header.loopcount = 0;
        assert.equal(await flipset.format(asText), parts.control, gifPath);
        assert.equal(await flipset.format(parts.animation), parts.control.replace(
            /^(_000_\.gif(?:\s+-?\d+){4}\s+)0/m, `$1${parts.animation.header.loopcount ?? 0}`), gifPath);
        const fromText = await flipset.assemble(parts.control, parts.files);
        const fromRecords = await flipset.assemble(parts.animation, parts.files);
        if (parts.loopCount === 0 && parts.animation.extensions.length === 0)
            assert.deepEqual(fromRecords.gif, fromText.gif, gifPath);
        // Split again, the records' animation has the input's frames, loop count and extensions.
        const again = await flipset.split(fromRecords.gif);
        assert.deepEqual(again.files, (await flipset.split(fromText.gif)).files, gifPath);
        assert.equal(again.loopCount, parts.loopCount, gifPath);
        assert.deepEqual(again.animation.extensions, parts.animation.extensions, gifPath);
        const frames = parts.animation.frames;
        assert.equal(frames.length, parts.files.size - 2, gifPath);
        assert.equal(parts.animation.header.filename, '_000_.gif');
        assert.equal(parts.animation.header.loopcount, parts.loopCount);
        assert.deepEqual(frames.map((f) => f.filename), [...parts.files.keys()].slice(2), gifPath);
    }
    // The example loops for ever; a GIF without a looping extension plays once.
    assert.equal((await flipset.split(bounce)).loopCount, 0);
    const once = (await flipset.split(bounce)).files.get('_001_.gif');
    assert.equal((await flipset.split(once)).loopCount, null);
    assert.equal((await flipset.split(once)).animation.header.loopcount, null);
});

test('a delay edited through the records comes out in the animation, as the native tool makes it', async () => {
    const parts = await flipset.split(bounce);
    const animation = structuredClone(parts.animation);
    animation.header.loopcount = 3;
    for (const frame of animation.frames)
        frame.delay *= 2;
    const control = await flipset.format(animation);
    const result = await flipset.assemble(animation, parts.files);
    assert.equal(result.text, noErrors);
    const folder = tempFolder();
    try {
        for (const [name, bytes] of parts.files)
            fs.writeFileSync(path.join(folder, name), bytes);
        fs.writeFileSync(path.join(folder, 'edited.ctr'), control);
        assert.equal(runNative(['edited.ctr', 'out.gif'], folder).out, noErrors);
        assert.deepEqual(Buffer.from(result.gif), fs.readFileSync(path.join(folder, 'out.gif')));
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
    assert.equal((await flipset.split(result.gif)).loopCount, 3);
});

test('parse reads as the assembler reads, and fails with its report', async () => {
    const parsed = await flipset.parse('; comment\nh.gif 10 -5 3 0 4294967299\nf.gif 1 2\n3 4 5 600 -1\nlast.gif');
    assert.equal(parsed.text, noErrors);
    assert.deepEqual(parsed.animation, {
        header: { filename: 'h.gif', sizex: 10, sizey: -5, background: 3, ratio: 0, loopcount: 3, line: 2,
                  screenWidth: null, screenHeight: null },
        frames: [{ filename: 'f.gif', posx: 1, posy: 2, localcolor: 3, disposal: 4, input: 5,
                   delay: 600, transpar: -1, line: 3, width: null, height: null, ownColors: null,
                   transparent: null, depends: null }],
        extensions: [],
    });
    const parts = await flipset.split(bounce);
    for (const control of ['_000_.gif 0 0 -1 -1 0\n_001_.gif 0 +1 0 0 0 5 -1\n',
                           '_000_.gif 0 0 -1 -1 0\n_001_.gif 0 0\n',
                           `_000_.gif 0 0 -1 -1 0\n${'n'.repeat(300)}\n`]) {
        const failed = await flipset.parse(control);
        const assembled = await flipset.assemble(control, parts.files);
        assert.equal(failed.animation, null, control);
        assert.equal(failed.text, assembled.text, control);
        assert.deepEqual([failed.status, failed.code, failed.line],
                         [assembled.status, assembled.code, assembled.line], control);
    }
});

test('format refuses what a control file cannot hold', async () => {
    const animation = (await flipset.split(bounce)).animation;
    const cases = [
        ['a blank in a name', (a) => { a.frames[0].filename = 'a b.gif'; }, TypeError],
        ['an empty name', (a) => { a.header.filename = ''; }, TypeError],
        ['a name over 256 bytes', (a) => { a.frames[1].filename = 'é'.repeat(129); }, TypeError],
        ['a fraction', (a) => { a.frames[0].delay = 1.5; }, TypeError],
        ['a number past 32 bits', (a) => { a.frames[0].posx = 2 ** 31; }, RangeError],
        ['no frames list', (a) => { delete a.frames; }, TypeError],
    ];
    for (const [name, change, error] of cases) {
        const changed = structuredClone(animation);
        change(changed);
        await assert.rejects(flipset.format(changed), error, name);
        await assert.rejects(flipset.assemble(changed, new Map()), error, name);
    }
});

test('bytes come as a Uint8Array, a Buffer, an ArrayBuffer or another view; a detached buffer is refused', async () => {
    const expected = await flipset.split(bounce);
    const copy = () => bounce.slice().buffer;
    const padded = new Uint8Array(7 + bounce.length);
    padded.set(bounce, 7);
    for (const input of [Buffer.from(bounce), copy(), new DataView(copy()),
                         new Uint8Array(padded.buffer, 7)]) {
        const parts = await flipset.split(input);
        assert.deepEqual(parts.files, expected.files);
    }
    const whole = await flipset.assemble(new TextEncoder().encode(expected.control).buffer,
                                         Object.fromEntries([...expected.files].map(([n, b]) => [n, b.slice().buffer])));
    assert.equal(whole.text, noErrors);
    const detached = copy();
    const view = new Uint8Array(detached);
    structuredClone(detached, { transfer: [detached] });
    await assert.rejects(flipset.split(detached), TypeError);
    await assert.rejects(flipset.split(view), TypeError);
    await assert.rejects(flipset.assemble('', { 'a.gif': view }), TypeError);
});

test('a control file reaches only the files it is given: no device, no folder, no module file', async () => {
    const parts = await flipset.split(bounce);
    const frame = ' 0 0 0 0 0 5 -1\n';
    const header = '_000_.gif 0 0 -1 -1 0\n';
    const cases = [
        ['/dev/tty 0 0 -1 -1 0\n', 1, 5],
        ['/dev/stdin 0 0 -1 -1 0\n', 1, 5],
        ['/proc/self/environ 0 0 -1 -1 0\n', 1, 5],
        [`${header}/tmp${frame}`, 3, 10],
        [`${header}/dev/random${frame}`, 3, 10],
        [`${header}./_001_.gif${frame}`, 3, 10],
        [`${header}a${frame}`, 3, 10],
    ];
    // Names that share folders, and a name deeper than any control file can hold.
    const files = new Map(parts.files);
    files.set('a', parts.files.get('_001_.gif'));
    files.set('a/b.gif', parts.files.get('_001_.gif'));
    files.set(`${'d/'.repeat(3000)}x.gif`, parts.files.get('_001_.gif'));
    files.set('', parts.files.get('_001_.gif'));
    cases.pop();
    for (const [control, line, code] of cases) {
        const result = await flipset.assemble(control, files);
        assert.equal(result.text, report(line, code, "can't open input file"), control);
        assert.equal(result.gif, null);
    }
    for (const name of ['a', 'a/b.gif']) {
        const result = await flipset.assemble(`${header}${name}${frame}`, files);
        assert.equal(result.text, noErrors, name);
    }
});

test('require() gives the same functions', async () => {
    const require = createRequire(import.meta.url);
    const fromRequire = require(path.join(packageDir, 'flipset.cjs'));
    const parts = await fromRequire.split(bounce);
    assert.deepEqual(parts.files, (await flipset.split(bounce)).files);
    assert.equal(await fromRequire.version(), await flipset.version());
    assert.equal(await fromRequire.format(parts.animation), parts.control);
    const manifest = JSON.parse(fs.readFileSync(path.join(packageDir, 'package.json'), 'utf8'));
    assert.equal(manifest.exports['.'].require.default, './flipset.cjs');
});

test('files kept for many assemblies give the same animations, and cannot be used once released', async () => {
    const parts = await flipset.split(bounce);
    const kept = await flipset.keep(parts.files);
    const animation = structuredClone(parts.animation);
    for (const delay of [1, 7, 300, 65535]) {
        animation.frames[3].delay = delay;
        const fromKept = await flipset.assemble(animation, kept);
        const fromMap = await flipset.assemble(animation, parts.files);
        assert.equal(fromKept.text, noErrors);
        assert.deepEqual(fromKept.gif, fromMap.gif, `delay ${delay}`);
    }
    const failed = await flipset.assemble('_000_.gif 0 0 -1 -1 0\nmissing.gif 0 0 0 0 0 5 -1\n', kept);
    assert.equal(failed.text, report(3, 10, "can't open input file"));
    // What was kept comes back byte for byte, in buffers of its own.
    const back = await flipset.keep(parts.files).then((k) => k.files().finally(() => k.release()));
    assert.deepEqual([...back.keys()].sort(), [...parts.files.keys()].sort());
    for (const [name, bytes] of back) {
        assert.deepEqual(bytes, parts.files.get(name), name);
        assert.equal(bytes.byteLength, bytes.buffer.byteLength, name);
    }
    kept.release();
    await assert.rejects(flipset.assemble(parts.control, kept), TypeError);
    await assert.rejects(kept.files(), TypeError);
});
