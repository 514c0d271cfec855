// The records as the animation, and the core's edits through the package:
// every edit on every fixture, the result decoded frame by frame by
// Chromium's own GIF decoder (ImageDecoder, frames composited as shown) and
// compared with the input's frames in the order the edit gives them; loop
// counts, play once and extensions as Chromium reads them; records checked;
// names as bytes; more than 999 images; progress and stopping.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { fixtures, launchChromium, noErrors, packageDir } from './support.mjs';

const flipset = await import(pathToFileURL(path.join(packageDir, 'flipset.mjs')).href);

let browser;
let page;
let server;
before(async () => {
    server = http.createServer((request, response) => {
        response.writeHead(200, { 'content-type': 'text/html' }).end('<!doctype html><title>decode</title>');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    browser = await launchChromium();
    page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
});
after(async () => {
    await browser?.close();
    server?.close();
});

// Chromium decodes a GIF: its loop count as ImageDecoder gives it (0 plays
// once, Infinity for ever) and each frame as shown, composited over the
// frames before, as a hash of its RGBA pixels, with its duration in ms.
async function decode(gif) {
    const decoded = await page.evaluate(async (base64) => {
        const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        const decoder = new ImageDecoder({ data, type: 'image/gif' });
        await decoder.tracks.ready;
        const track = decoder.tracks.selectedTrack;
        await decoder.completed;
        const frames = [];
        for (let i = 0; i < track.frameCount; ++i) {
            const { image } = await decoder.decode({ frameIndex: i });
            const canvas = new OffscreenCanvas(image.displayWidth, image.displayHeight);
            const context = canvas.getContext('2d');
            context.drawImage(image, 0, 0);
            const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
            frames.push({ pixels: btoa(String.fromCharCode(...new Uint8Array(await crypto.subtle.digest('SHA-256', pixels)))),
                          duration: image.duration / 1000 });
            image.close();
        }
        const repetitions = track.repetitionCount;
        decoder.close();
        return { repetitions: repetitions === Infinity ? 'for ever' : repetitions, frames };
    }, Buffer.from(gif).toString('base64'));
    return decoded;
}

const inputs = fixtures.map((f) => [path.basename(f), new Uint8Array(fs.readFileSync(f))]);

// Each edit: what it does to the records, and which of the input's frames
// (by index) the result shows, in order, when no dependent frame was moved.
const edits = [
    ['reverse', (a) => flipset.reverse(a), (n) => [...Array(n).keys()].reverse()],
    ['retime 2x', (a) => flipset.retime(a, 2), (n) => [...Array(n).keys()]],
    ['setRate 25 fps', (a) => flipset.setRate(a, 25), (n) => [...Array(n).keys()]],
    ['setDelay 7 on the first', (a) => flipset.setDelay(a, 7, { selection: [0] }), (n) => [...Array(n).keys()]],
    ['pingPong', (a) => flipset.pingPong(a),
     (n) => [...Array(n).keys(), ...[...Array(n).keys()].reverse().slice(1, -1)]],
    ['duplicate', (a) => flipset.duplicate(a), (n) => [...Array(n).keys()].flatMap((i) => [i, i])],
    ['move the first to the end', (a) => flipset.move(a, [0], a.frames.length),
     (n) => [...Array(n).keys()].slice(1).concat([0])],
    ['keep every other frame, keeping time', (a) => flipset.keepFrames(a, (i) => i % 2 === 0, { keepTime: true }),
     (n) => [...Array(n).keys()].filter((i) => i % 2 === 0)],
    ['drop the last', (a) => flipset.dropFrames(a, [a.frames.length - 1]), (n) => [...Array(n - 1).keys()]],
];

test('each edit on each fixture: Chromium shows the frames the edit put there', async () => {
    for (const [name, gif] of inputs) {
        const parts = await flipset.split(gif);
        assert.equal(parts.status, 0, name);
        const original = await decode(gif);
        const count = parts.animation.frames.length;
        assert.equal(original.frames.length, count, name);
        for (const [editName, run, order] of edits) {
            const animation = structuredClone(parts.animation);
            if (count === 1 && editName === 'drop the last') {
                await assert.rejects(run(animation), /it would leave no frame/, name);
                continue;
            }
            const dependent = await run(animation);
            assert.equal(typeof dependent, 'number', `${name}: ${editName}`);
            const whole = await flipset.assemble(animation, parts.files);
            assert.equal(whole.text, noErrors, `${name}: ${editName}`);
            const shown = await decode(whole.gif);
            const expected = order(count);
            assert.equal(shown.frames.length, expected.length, `${name}: ${editName}`);
            // (Chromium gives a still picture no loop count.)
            if (count > 1 && expected.length > 1)
                assert.equal(shown.repetitions, original.repetitions, `${name}: ${editName}: the loop count stays`);
            const again = await flipset.look(whole.gif);
            assert.equal(again.animation.header.loopcount, parts.animation.header.loopcount, `${name}: ${editName}`);
            // Frames drawn over others show another picture once moved; the
            // edit says how many it moved.
            // (The core counts frames that depend on a picture in the edited
            // order; pictures are compared where no frame depends on another.)
            const independent = parts.animation.frames.every((f) => f.depends === false) &&
                                animation.frames.every((f) => f.depends === false);
            if (independent && dependent === 0)
                assert.deepEqual(shown.frames.map((f) => f.pixels), expected.map((i) => original.frames[i].pixels),
                                 `${name}: ${editName}`);
            // The delays are the records' own.
            assert.deepEqual(shown.frames.map((f) => f.duration), animation.frames.map((f) => f.delay * 10),
                             `${name}: ${editName}`);
        }
    }
});

test('dropping frames while keeping their time keeps the length; frames that draw over others are counted', async () => {
    const [, bounce] = inputs[0];
    const parts = await flipset.split(bounce);
    const total = (a) => a.frames.reduce((sum, f) => sum + f.delay, 0);
    const kept = structuredClone(parts.animation);
    const dependent = await flipset.keepFrames(kept, (i) => i % 3 === 0, { keepTime: true });
    assert.equal(total(kept), total(parts.animation));
    assert.deepEqual(kept.frames.map((f) => f.filename), ['_001_.gif', '_004_.gif', '_007_.gif']);
    // The sprites _004_ and _007_ now draw over the meadow right after it.
    assert.equal(dependent, 2);
    // Without the first sprite, the second draws over the meadow, after
    // another picture than before.
    const dropped = structuredClone(parts.animation);
    assert.equal(await flipset.dropFrames(dropped, [1]), 1);
    assert.deepEqual(dropped.frames.map((f) => f.depends), [false, true, true, true, true, true, true, true]);
});

test('concatenating keeps both animations\' frames, the first\'s loop count, and renames the second\'s files', async () => {
    const [, bounce] = inputs[0];
    const [, pillow] = inputs.find(([name]) => name === 'pillow.gif');
    const a = await flipset.split(bounce);
    const b = await flipset.split(pillow);
    const animation = structuredClone(a.animation);
    animation.header.loopcount = 2;
    const files = new Map(a.files);
    await flipset.concat(animation, files, b.animation, b.files, { place: 'centre' });
    assert.ok(animation.frames.length >= a.animation.frames.length + b.animation.frames.length);
    for (const frame of animation.frames)
        assert.ok(files.has(frame.filename), `${frame.filename} is among the files`);
    assert.ok(files.size > a.files.size);
    const whole = await flipset.assemble(animation, files);
    assert.equal(whole.text, noErrors);
    const shown = await decode(whole.gif);
    assert.equal(shown.repetitions, 2);
    assert.equal(shown.frames.length, animation.frames.length);
    // The first animation's frames come first, as they were.
    const first = await decode(bounce);
    // (The last gives time to the frame that clears the screen for the second.)
    assert.deepEqual(shown.frames.slice(0, first.frames.length - 1).map((f) => f.duration),
                     first.frames.slice(0, -1).map((f) => f.duration));
    // Repeats removed: a duplicated animation comes back to its frames.
    const doubled = structuredClone(a.animation);
    await flipset.duplicate(doubled);
    await flipset.removeRepeats(doubled, a.files);
    assert.deepEqual(doubled.frames.map((f) => f.filename), a.animation.frames.map((f) => f.filename));
    assert.deepEqual(doubled.frames.map((f) => f.delay), a.animation.frames.map((f) => 2 * f.delay));
});

test('loop counts and play once, as Chromium reads them; extensions kept', async () => {
    const [, bounce] = inputs[0];
    const parts = await flipset.split(bounce);
    const comment = new Uint8Array([5, ...new TextEncoder().encode('hello'), 0]);
    for (const [loopcount, repetitions] of [[null, 0], [0, 'for ever'], [3, 3], [65535, 65535]]) {
        const animation = structuredClone(parts.animation);
        animation.header.loopcount = loopcount;
        animation.extensions = [{ label: 0xFE, before: 2, bytes: comment }];
        const whole = await flipset.assemble(animation, parts.files);
        assert.equal(whole.text, noErrors);
        assert.equal((await decode(whole.gif)).repetitions, repetitions, `loop count ${loopcount}`);
        const again = await flipset.split(whole.gif);
        assert.equal(again.loopCount, loopcount);
        assert.deepEqual(again.animation.extensions, [{ label: 0xFE, before: 2, bytes: comment }]);
        const looked = await flipset.look(whole.gif);
        assert.deepEqual(looked.animation, again.animation);
        // Dropped on request.
        const bare = await flipset.assemble(animation, parts.files, { dropExtensions: true });
        assert.deepEqual((await flipset.look(bare.gif)).animation.extensions, []);
    }
});

test('records a GIF cannot hold are refused, naming the record and the field', async () => {
    const [, bounce] = inputs[0];
    const parts = await flipset.split(bounce);
    const cases = [
        ['a negative delay', (a) => { a.frames[2].delay = -5; }, RangeError, /frames\[2\]\.delay/],
        ['a delay past 65535', (a) => { a.frames[0].delay = 70000; }, RangeError, /frames\[0\]\.delay/],
        ['a loop count past 65535', (a) => { a.header.loopcount = 65536; }, RangeError, /header\.loopcount/],
        ['a position left of the screen', (a) => { a.frames[1].posx = -3; }, RangeError, /frames\[1\]\.posx/],
        ['a transparent index past 255', (a) => { a.frames[3].transpar = 300; }, RangeError, /frames\[3\]\.transpar/],
        ['a name with a NUL byte', (a) => { a.frames[0].filename = 'frame.gif\0../../etc/passwd'; }, TypeError, /frames\[0\]\.filename.*NUL/],
        ['a name with a lone surrogate', (a) => { a.frames[0].filename = 'a\uD800.gif'; }, TypeError, /frames\[0\]\.filename/],
    ];
    for (const [name, change, type, message] of cases) {
        const animation = structuredClone(parts.animation);
        change(animation);
        await assert.rejects(flipset.assemble(animation, parts.files), (error) => {
            assert.ok(error instanceof type, `${name}: ${error}`);
            assert.match(error.message, message, name);
            return true;
        }, name);
    }
    // The control text keeps wrapping, as the tool reads it.
    const wrapped = await flipset.assemble(parts.control.replace(/ 8 +(-1|5)\n/, ' -5 $1\n'), parts.files);
    assert.equal(wrapped.text, noErrors);
    // Names that encode alike are refused, not one of them silently dropped.
    await assert.rejects(flipset.assemble(parts.control, new Map([['a\uD800', bounce], ['a\uDC00', bounce]])), TypeError);
    await assert.rejects(flipset.assemble(parts.control, new Map([['a.gif', bounce], [new TextEncoder().encode('a.gif'), bounce]])),
                         /same bytes/);
});

test('names keep their bytes: a name that is not UTF-8 comes back as bytes and names its file', async () => {
    const [, bounce] = inputs[0];
    const parts = await flipset.split(bounce);
    const latin = Uint8Array.from([0x66, 0xE9, 0x2E, 0x67, 0x69, 0x66]);  // "fé.gif" in Latin-1
    const files = new Map(parts.files);
    files.set(latin, parts.files.get('_002_.gif'));
    const animation = structuredClone(parts.animation);
    animation.frames[1].filename = latin;
    const text = await flipset.format(animation);
    const parsed = await flipset.parse(new Uint8Array([...text].map((c) => c.charCodeAt(0))));
    assert.deepEqual(parsed.animation.frames[1].filename, latin);
    const whole = await flipset.assemble(animation, files);
    assert.equal(whole.text, noErrors);
    assert.deepEqual(whole.gif, (await flipset.assemble(parts.animation, parts.files)).gif);
});

test('a split in memory takes any number of images: _1000_.gif and on', async () => {
    const [, bounce] = inputs[0];
    const parts = await flipset.split(bounce);
    const animation = structuredClone(parts.animation);
    while (animation.frames.length < 1002)
        await flipset.duplicate(animation, { selection: (i) => i < 1002 - animation.frames.length });
    const whole = await flipset.assemble(animation, parts.files);
    assert.equal(whole.text, noErrors);
    let calls = 0;
    let last = [0, 0];
    const split = await flipset.split(whole.gif, { onProgress: (frames, bytes) => {
        assert.ok(frames >= last[0] && bytes >= last[1], 'progress only goes on');
        last = [frames, bytes];
        ++calls;
    } });
    assert.equal(split.text, noErrors);
    assert.equal(split.animation.frames.length, 1002);
    assert.deepEqual(split.animation.frames.slice(998).map((f) => f.filename),
                     ['_999_.gif', '_1000_.gif', '_1001_.gif', '_1002_.gif']);
    for (const frame of split.animation.frames)
        assert.ok(split.files.has(frame.filename), frame.filename);
    assert.ok(calls >= 1002, `progress was told ${calls} times`);
    // Stopped by the progress function, or by a signal.
    const stopped = await flipset.split(whole.gif, { onProgress: (frames) => frames < 10 });
    assert.equal(stopped.code, 37);
    assert.ok(stopped.files.size < split.files.size);
    const controller = new AbortController();
    await assert.rejects(flipset.split(whole.gif, { signal: controller.signal,
                                                    onProgress: (frames) => { if (frames === 5) controller.abort(); } }),
                         { name: 'AbortError' });
    await assert.rejects(flipset.assemble(animation, parts.files, { signal: AbortSignal.abort() }), { name: 'AbortError' });
});

// The package README's examples, run as they stand there.
test('the README\'s examples run', async () => {
    const readme = fs.readFileSync(path.join(packageDir, 'README.md'), 'utf8');
    const examples = [...readme.matchAll(/```js\n([\s\S]*?)```/g)].map((m) => m[1])
        .filter((code) => code.includes('// example:'));
    assert.ok(examples.length >= 3, 'retiming, concatenating, keeping the loop count');
    const folder = fs.mkdtempSync(path.join(packageDir, '..', 'readme-'));
    try {
        fs.copyFileSync(fixtures[0], path.join(folder, 'anim.gif'));
        fs.copyFileSync(fixtures[5], path.join(folder, 'other.gif'));
        for (const code of examples) {
            const script = path.join(folder, 'example.mjs');
            fs.writeFileSync(script, code.replaceAll("from 'flipset'", `from ${JSON.stringify(pathToFileURL(path.join(packageDir, 'flipset.mjs')).href)}`));
            const { spawnSync } = await import('node:child_process');
            const run = spawnSync(process.execPath, [script], { cwd: folder, encoding: 'utf8' });
            assert.equal(run.status, 0, `${code}\n${run.stderr}`);
            const out = fs.readdirSync(folder).filter((n) => n.startsWith('out-'));
            assert.ok(out.length > 0, code);
            for (const name of out) {
                const shown = await decode(fs.readFileSync(path.join(folder, name)));
                assert.ok(shown.frames.length > 0, name);
                fs.rmSync(path.join(folder, name));
            }
        }
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
});
