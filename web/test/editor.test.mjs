// The frame editor in a real browser (Debian's Chromium, headless, driven by
// Playwright), opened from the disk. Every animation it makes is compared
// with what the native command line makes of the page's own control file and
// frames ("Download frames").
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { fixtures, folderContents, launchChromium, packageDir, runNative, sourceDir, tempFolder } from './support.mjs';

const editorDir = process.env.FLIPSET_EDITOR;
const require = createRequire(path.join(process.env.FLIPSET_NODE_MODULES, 'noop.js'));
const flipset = await import(pathToFileURL(path.join(packageDir, 'flipset.mjs')).href);
const { unzipSync } = require('fflate');
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

const pageUrl = pathToFileURL(path.join(editorDir, 'index.html')).href;
const example = path.join(sourceDir, 'examples', 'bounce.gif');
const requests = [];
let browser;

before(async () => {
    browser = await launchChromium();
});

after(async () => {
    await browser?.close();
    // Nothing but the page's own files, and the objects it makes in memory.
    const editorUrl = pathToFileURL(editorDir).href;
    const foreign = requests.filter((url) => !url.startsWith(`${editorUrl}/`) &&
                                             !url.startsWith('blob:') && !url.startsWith('data:'));
    assert.deepEqual(foreign, [], 'requests other than the page\'s own files');
});

// `init`: a script run in the page before its own.
async function openEditor(viewport = { width: 1280, height: 900 }, options = {}, init = null) {
    const page = await browser.newPage({ viewport, acceptDownloads: true, ...options });
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    page.on('request', (request) => requests.push(request.url()));
    if (init)
        await page.addInitScript(init);
    await page.goto(pageUrl);
    await page.waitForSelector('body[data-ready="true"]');
    page.errors = errors;
    return page;
}

const reportText = async (page) => (await page.textContent('#report')).trim();

// Waits for the next report after `action` (an assembly, or the reason there
// is none), and returns it.
async function reportAfter(page, action) {
    const before = Number(await page.evaluate(() => document.body.dataset.reported || 0));
    await action();
    await page.waitForFunction((n) => Number(document.body.dataset.reported || 0) > n, before, { timeout: 10000 })
        .catch(async (error) => {
            throw new Error(`no new report; the last says ${JSON.stringify(await reportText(page))}: ${error.message}`);
        });
    return reportText(page);
}

// Reports after `action`, with "Go ahead" answered when the page warns of a
// broken picture first.
// Waits for the work on show to be in the browser's storage: the frames
// once the page has been quiet a moment, the state a moment after the edit.
async function keptInBrowser(page) {
    await page.waitForFunction(() => Number(document.body.dataset.kept || 0) >= 1);
    await page.evaluate(() => self.editorTest.idle());
    await page.waitForTimeout(500);
}

async function reportAfterConfirming(page, action) {
    return reportAfter(page, async () => {
        const before = Number(await page.evaluate(() => document.body.dataset.reported || 0));
        await action();
        // The edit runs in the worker: its question or its report comes a moment later.
        await page.waitForFunction((n) => document.getElementById('confirm').open ||
                                   Number(document.body.dataset.reported || 0) > n, before);
        const dialog = page.locator('#confirm');
        if (await dialog.evaluate((d) => d.open))
            await page.click('#confirm-go');
    });
}

async function openFile(page, input, file, name = path.basename(file)) {
    const buffer = Buffer.isBuffer(file) ? file : fs.readFileSync(file);
    return reportAfter(page, () => page.setInputFiles(input, { name, mimeType: 'image/gif', buffer }));
}

async function openExample(page) {
    const report = await reportAfter(page, () => page.click('#open-example'));
    assert.equal(report, 'Assembled 9 frames: no errors');
}

async function setField(page, label, value) {
    return reportAfter(page, async () => {
        const input = page.getByLabel(label, { exact: true });
        await input.fill(String(value));
        await input.press('Tab');
    });
}

async function downloadOf(page, button) {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
    return fs.readFileSync(await download.path());
}

const downloadGif = (page) => downloadOf(page, '#download-gif');
const controlText = (page) => page.inputValue('#control');
const rows = (page) => page.locator('#frame-rows .row');
const frameNames = async (page) =>
    (await controlText(page)).split('\n').filter((l) => /^[^;\s]/.test(l)).slice(1).map((l) => l.split(/\s+/)[0]);
const column = async (page, n) =>
    (await controlText(page)).split('\n').filter((l) => /^[^;\s]/.test(l)).slice(1).map((l) => Number(l.split(/\s+/)[n]));

// `gif` without its looping extension (which it must hold once).
function withoutLooping(gif) {
    const at = gif.indexOf('NETSCAPE2.0') - 3;
    assert.ok(at > 0 && gif.indexOf('NETSCAPE2.0', at + 4) < 0, 'one looping extension');
    return Buffer.concat([gif.subarray(0, at), gif.subarray(at + 19)]);
}

// The page's control file and frames, as "Download frames" gives them,
// assembled by the native command line: the page's GIF must be these bytes.
// A control file cannot say "play once": when the page's animation plays
// once, the native animation's looping extension is all that may differ.
// `strip` takes out of the download what else its records keep (a comment).
async function assertSameAsNative(page, what, strip = (gif) => gif) {
    const entries = unzipSync(new Uint8Array(await downloadOf(page, '#download-frames')));
    assert.equal(new TextDecoder('latin1').decode(entries['_000_.ctr']), await controlText(page), what);
    const folder = tempFolder();
    try {
        for (const [name, bytes] of Object.entries(entries))
            fs.writeFileSync(path.join(folder, name), bytes);
        assert.equal(runNative(['_000_.ctr', 'out.gif'], folder).out, '\nno errors\n', what);
        const native = fs.readFileSync(path.join(folder, 'out.gif'));
        const once = await page.isChecked('#screen-once');
        assert.deepEqual(strip(await downloadGif(page)), once ? withoutLooping(native) : native, what);
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
}

// examples/bounce.gif with its looping extension's count changed, or the
// extension left out, or a comment before the trailer.
function bounceWith({ loop, comment }) {
    const bytes = fs.readFileSync(example);
    const at = bytes.indexOf('NETSCAPE2.0') - 3;
    let out = loop === null ? Buffer.concat([bytes.subarray(0, at), bytes.subarray(at + 19)]) : Buffer.from(bytes);
    if (loop !== null && loop !== undefined)
        out.writeUInt16LE(loop, at + 16);
    if (comment)
        out = Buffer.concat([out.subarray(0, -1), Buffer.from([0x21, 0xfe, comment.length]),
                             Buffer.from(comment), Buffer.from([0, 0x3b])]);
    return out;
}

// A GIF of `count` one-pixel images.
function manyImages(count) {
    const parts = [Buffer.from('GIF89a'), Buffer.from([1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255])];
    const image = Buffer.from([0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0]);
    for (let i = 0; i < count; ++i)
        parts.push(image);
    parts.push(Buffer.from([0x3b]));
    return Buffer.concat(parts);
}

// `gif` decoded by Chromium (ImageDecoder): its loop count and each frame as
// the browser shows it, the screen's RGBA bytes.
function decoded(page, gif) {
    return page.evaluate(async (bytes) => {
        const decoder = new ImageDecoder({ data: new Uint8Array(bytes), type: 'image/gif' });
        await decoder.tracks.ready;
        await decoder.completed;
        const track = decoder.tracks.selectedTrack;
        const frames = [];
        for (let i = 0; i < track.frameCount; ++i) {
            const { image } = await decoder.decode({ frameIndex: i });
            const canvas = new OffscreenCanvas(image.displayWidth, image.displayHeight);
            const context = canvas.getContext('2d');
            context.drawImage(image, 0, 0);
            image.close();
            frames.push(Array.from(context.getImageData(0, 0, canvas.width, canvas.height).data));
        }
        decoder.close();
        return { loops: String(track.repetitionCount), frames };
    }, [...gif]);
}

// 1,200 one-pixel frames drawn one after another over a 40 x 30 screen,
// assembled by the package: a GIF a control file of the command line's split
// could not list (it stops at 999).
async function thousandsOfFrames(count = 1200) {
    const pixel = manyImages(1);
    const frames = Array.from({ length: count }, (_, i) => ({
        filename: 'dot.gif', posx: i % 40, posy: Math.floor(i / 40) % 30, localcolor: 0, disposal: 1,
        input: 0, delay: 2, transpar: -2 }));
    const made = await flipset.assemble({
        header: { filename: '_000_.gif', sizex: 40, sizey: 30, background: 0, ratio: 0, loopcount: 0 }, frames,
    }, new Map([['_000_.gif', pixel], ['dot.gif', pixel]]));
    assert.equal(made.status, 0, made.text);
    return Buffer.from(made.gif);
}

test('the README\'s four edits through the list give examples/bounce-edited.gif', async () => {
    const page = await openEditor();
    await openExample(page);
    await setField(page, 'Repeats (loopcount)', 3);
    await setField(page, 'Frame 2 transpar', 5);
    await setField(page, 'Frame 5 delay', 40);
    await setField(page, 'Frame 6 posy', 0);
    assert.equal(await controlText(page),
                 fs.readFileSync(path.join(sourceDir, 'examples', 'bounce-edited.ctr'), 'utf8'));
    assert.deepEqual(await downloadGif(page),
                     fs.readFileSync(path.join(sourceDir, 'examples', 'bounce-edited.gif')));
    assert.deepEqual(page.errors, []);
    await page.close();
});

test('the same edits typed into the control file, which the list follows', async () => {
    const page = await openEditor();
    await openExample(page);
    const edited = fs.readFileSync(path.join(sourceDir, 'examples', 'bounce-edited.ctr'), 'utf8');
    const report = await reportAfter(page, () => page.getByRole('textbox', { name: 'Control file' }).fill(edited));
    assert.equal(report, 'Assembled 9 frames: no errors');
    assert.equal(await page.getByLabel('Frame 5 delay', { exact: true }).inputValue(), '40');
    assert.equal(await page.getByLabel('Repeats (loopcount)').inputValue(), '3');
    assert.deepEqual(await downloadGif(page),
                     fs.readFileSync(path.join(sourceDir, 'examples', 'bounce-edited.gif')));
    await page.close();
});

test('every edit of frames and selections gives what the command line gives', async () => {
    const page = await openEditor();
    await openExample(page);
    const select = (...numbers) => async () => {
        await page.click('#select-none');
        for (const n of numbers)
            await page.getByLabel(`Select frame ${n}`, { exact: true }).check();
    };
    // [what, action, check of the control file after it]
    const operations = [
        ['move frame 3 up', () => page.getByLabel('Move frame 3 up').click(),
         (names) => assert.deepEqual(names.slice(0, 3), ['_001_.gif', '_003_.gif', '_002_.gif'])],
        ['move frame 1 down', () => page.getByLabel('Move frame 1 down').click(),
         (names) => assert.equal(names[1], '_001_.gif')],
        // The page's own drag and drop events, as a browser sends them for a
        // drag with the mouse.
        ['drag frame 2 onto frame 5', async () => {
            const dataTransfer = await page.evaluateHandle(() => new DataTransfer());
            await rows(page).nth(1).dispatchEvent('dragstart', { dataTransfer });
            await rows(page).nth(4).dispatchEvent('dragover', { dataTransfer });
            await rows(page).nth(4).dispatchEvent('drop', { dataTransfer });
        }, (names) => assert.equal(names[4], '_001_.gif')],
        ['delete frame 4', () => page.getByLabel('Delete frame 4').click(),
         (names) => assert.equal(names.length, 8)],
        ['duplicate frame 2', () => page.getByLabel('Duplicate frame 2').click(),
         (names) => assert.equal(names[1], names[2])],
        ['reverse all', () => page.click('#reverse'),
         (names) => assert.equal(names[8], '_003_.gif')],
        ['delay of selected frames', async () => {
            await select(2, 3)();
            await page.fill('#delay-value', '25');
            await page.click('#delay-selected');
        }, async () => assert.deepEqual((await column(page, 6)).slice(0, 4), [8, 25, 25, 8])],
        ['delay of selected frames in milliseconds', async () => {
            await page.fill('#delay-value', '500');
            await page.selectOption('#delay-unit', 'ms');
            await page.click('#delay-selected');
        }, async () => assert.deepEqual((await column(page, 6)).slice(0, 4), [8, 50, 50, 8])],
        ['delay of all frames', async () => {
            await page.fill('#delay-value', '12');
            await page.selectOption('#delay-unit', '1');
            await page.click('#delay-all');
        }, async () => assert.deepEqual(await column(page, 6), Array(9).fill(12))],
        ['select all, shift-click range, delete the selection', async () => {
            await page.click('#select-all');
            assert.equal(await page.textContent('#selection-count'), '9 selected');
            await page.click('#select-none');
            assert.equal(await page.textContent('#selection-count'), '0 selected');
            await page.getByLabel('Select frame 3', { exact: true }).click();
            await page.getByLabel('Select frame 5', { exact: true }).click({ modifiers: ['Shift'] });
            assert.equal(await page.textContent('#selection-count'), '3 selected');
            await page.click('#delete-selected');
        }, (names) => assert.equal(names.length, 6)],
        ['duplicate the selection', async () => {
            await select(1, 6)();
            await page.click('#duplicate-selected');
        }, (names) => {
            assert.equal(names.length, 8);
            assert.equal(names[0], names[1]);
            assert.equal(names[6], names[7]);
        }],
        ['reverse the selection', async () => {
            await select(2, 4)();
            await page.click('#reverse');
        }, (names) => assert.equal(names.length, 8)],
        ['select every 2nd frame and delete it', async () => {
            await page.fill('#nth-value', '2');
            await page.click('#select-nth');
            assert.equal(await page.textContent('#selection-count'), '4 selected');
            await page.click('#delete-selected');
        }, (names) => assert.equal(names.length, 4)],
        ['speed 300 %', async () => {
            await page.fill('#speed-value', '300');
            await page.click('#speed-apply');
        }, async () => assert.deepEqual(await column(page, 6), Array(4).fill(4))],
    ];
    let previous = await controlText(page);
    for (const [name, operation, check] of operations) {
        const report = await reportAfterConfirming(page, operation).catch((error) => {
            throw new Error(`${name}: ${error.message}`);
        });
        assert.match(report, /^Assembled \d+ frames?: no errors$/, name);
        const control = await controlText(page);
        assert.notEqual(control, previous, `${name} changed nothing`);
        previous = control;
        await check(await frameNames(page));
        await assertSameAsNative(page, name);
    }
    assert.equal(await rows(page).count(), 4);
    assert.deepEqual(page.errors, []);
    await page.close();
});

test('skip every Nth frame, ping-pong, undo and redo', async () => {
    const page = await openEditor();
    await openExample(page);
    const original = await controlText(page);

    await reportAfterConfirming(page, async () => {
        await page.fill('#skip-value', '3');
        await page.click('#skip-apply');
    });
    // Frames 3, 6 and 9 are left out; the frame before each takes its time.
    assert.deepEqual(await frameNames(page), ['_001_.gif', '_002_.gif', '_004_.gif', '_005_.gif',
                                              '_007_.gif', '_008_.gif']);
    assert.deepEqual(await column(page, 6), [8, 16, 8, 16, 8, 16]);
    await assertSameAsNative(page, 'skip every 3rd');
    const skipped = await controlText(page);

    await reportAfterConfirming(page, () => page.click('#ping-pong'));
    assert.deepEqual(await frameNames(page), ['_001_.gif', '_002_.gif', '_004_.gif', '_005_.gif', '_007_.gif',
                                              '_008_.gif', '_007_.gif', '_005_.gif', '_004_.gif', '_002_.gif']);
    await assertSameAsNative(page, 'ping-pong');
    const pingPong = await controlText(page);

    // Undo and redo, by the buttons and by the keys.
    await reportAfter(page, () => page.click('#undo'));
    assert.equal(await controlText(page), skipped);
    await reportAfter(page, () => page.keyboard.press('Control+z'));
    assert.equal(await controlText(page), original);
    assert.equal(await page.isDisabled('#undo'), true);
    await reportAfter(page, () => page.keyboard.press('Control+y'));
    assert.equal(await controlText(page), skipped);
    await reportAfter(page, () => page.click('#redo'));
    assert.equal(await controlText(page), pingPong);
    assert.equal(await page.isDisabled('#redo'), true);
    await assertSameAsNative(page, 'after undo and redo');
    // An edit after an undo starts a new line of history.
    await reportAfter(page, () => page.click('#undo'));
    await setField(page, 'Frame 1 delay', 99);
    assert.equal(await page.isDisabled('#redo'), true);
    await reportAfter(page, () => page.click('#undo'));
    assert.equal(await controlText(page), skipped);
    assert.deepEqual(page.errors, []);
    await page.close();
});

test('a second GIF appended, by opening and by dropping, joins with its own colours and names', async () => {
    const page = await openEditor();
    // bounce.gif's 100x48 screen is larger than pillow.gif's 40x30.
    const first = path.join(sourceDir, 'tests', 'data', 'pillow.gif');
    await openFile(page, '#open-gif', first);
    const own = (await frameNames(page)).length;
    const report = await openFile(page, '#append-gif', example);
    assert.equal(report, `Assembled ${own + 9} frames: no errors`);
    const names = await frameNames(page);
    assert.deepEqual(names.slice(own), [...Array(9).keys()].map((i) => `b__00${i + 1}_.gif`));
    const lines = (await controlText(page)).split('\n');
    const header = lines[1].split(/\s+/).map(Number);
    assert.deepEqual(header.slice(1, 3), [100, 48]);
    // Every appended frame carries its colours as a local table.
    const appended = lines.filter((l) => l.startsWith('b_')).map((l) => Number(l.split(/\s+/)[3]));
    assert.ok(appended.every((v) => v === 1));
    await assertSameAsNative(page, 'appended');

    // A third GIF, dropped on the page: its names clash with neither.
    const dataTransfer = await page.evaluateHandle((bytes) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(bytes)], 'dot.gif', { type: 'image/gif' }));
        return transfer;
    }, [...fs.readFileSync(path.join(sourceDir, 'tests', 'data', 'im-dot.gif'))]);
    const count = names.length;
    await reportAfter(page, () => page.dispatchEvent('main', 'drop', { dataTransfer }));
    const all = await frameNames(page);
    assert.ok(all.length > count);
    assert.ok(all.slice(count).every((n) => n.startsWith('c_')), all.slice(count).join(' '));
    await assertSameAsNative(page, 'dropped');
    await reportAfter(page, () => page.click('#undo'));
    assert.equal((await frameNames(page)).length, count);
    assert.deepEqual(page.errors, []);
    await page.close();
});

test('loop counts, play once and comments are kept through edits and the download', async () => {
    let page = await openEditor();
    await openFile(page, '#open-gif', bounceWith({ loop: 3 }), 'three.gif');
    assert.equal(await page.inputValue('#screen-loopcount'), '3');
    assert.equal(await page.isChecked('#screen-once'), false);
    assert.equal(await page.textContent('#notes'), '');
    await assertSameAsNative(page, 'loop count 3');
    assert.equal((await decoded(page, await downloadGif(page))).loops, '3');

    // Played once, edited in the list and in the control text (which says
    // 0 for it): still no looping extension.
    const once = await openFile(page, '#open-gif', bounceWith({ loop: null }), 'once.gif');
    assert.equal(once, 'Assembled 9 frames: no errors');
    assert.equal(await page.isChecked('#screen-once'), true);
    assert.equal(await page.inputValue('#screen-loopcount'), '');
    assert.match(await page.textContent('#notes'), /once\.gif plays once, and so does the GIF downloaded/);
    await setField(page, 'Frame 5 delay', 40);
    const typed = (await controlText(page)).replace(/^(_006_\.gif(?:\s+-?\d+){5}\s+)\d+/m, '$133');
    await reportAfter(page, () => page.fill('#control', typed));
    assert.deepEqual((await column(page, 6)).slice(4, 6), [40, 33]);
    let gif = await downloadGif(page);
    assert.equal(gif.indexOf('NETSCAPE2.0'), -1);
    assert.equal((await decoded(page, gif)).loops, '0');
    await assertSameAsNative(page, 'play once');
    // Unticked it plays for ever, ticked again once.
    await reportAfter(page, () => page.uncheck('#screen-once'));
    assert.equal(await page.inputValue('#screen-loopcount'), '0');
    assert.equal((await decoded(page, await downloadGif(page))).loops, 'Infinity');
    await assertSameAsNative(page, 'for ever');
    await reportAfter(page, () => page.check('#screen-once'));
    assert.equal((await downloadGif(page)).indexOf('NETSCAPE2.0'), -1);
    // A count typed ends it.
    await setField(page, 'Repeats (loopcount)', 2);
    assert.equal(await page.isChecked('#screen-once'), false);
    assert.equal((await decoded(page, await downloadGif(page))).loops, '2');
    assert.deepEqual(page.errors, []);
    await page.close();

    // A comment stays where it stood, before the trailer, through a reorder.
    page = await openEditor();
    await openFile(page, '#open-gif', bounceWith({ comment: 'hello' }), 'said.gif');
    assert.match(await page.textContent('#notes'), /said\.gif's 1 comment and 0 other extensions .* are kept/);
    await reportAfterConfirming(page, () => page.click('#reverse'));
    assert.deepEqual(await frameNames(page), [...Array(9).keys()].map((i) => `_00${9 - i}_.gif`));
    const comment = Buffer.from([0x21, 0xfe, 5, ...Buffer.from('hello'), 0]);
    gif = await downloadGif(page);
    assert.ok(gif.indexOf(comment) > 0 && gif.indexOf(comment, gif.indexOf(comment) + 1) < 0, 'the comment, once');
    // Nothing else differs from the command line's animation.
    await assertSameAsNative(page, 'with a comment', (bytes) => {
        const at = bytes.indexOf(comment);
        return Buffer.concat([bytes.subarray(0, at), bytes.subarray(at + comment.length)]);
    });
    assert.deepEqual(page.errors, []);
    await page.close();
});

test('GIFs of 999 and 1,200 images open, are edited and download whole; the list draws only the rows in view', async () => {
    const page = await openEditor();
    assert.equal(await openFile(page, '#open-gif', manyImages(999), 'many-999.gif'), 'Assembled 999 frames: no errors');
    const report = await openFile(page, '#open-gif', await thousandsOfFrames(), 'many.gif');
    assert.equal(report, 'Assembled 1200 frames: no errors');
    assert.deepEqual((await frameNames(page)).slice(998, 1001), ['_999_.gif', '_1000_.gif', '_1001_.gif']);
    await typeInto(page, '#range-value', '2-5, 1100-1199');
    await page.click('#select-range');
    assert.equal(await reportAfterConfirming(page, () => page.click('#delete-selected')), 'Assembled 1096 frames: no errors');
    const names = await frameNames(page);
    assert.deepEqual([names[0], names[1], names.at(-2), names.at(-1)], ['_001_.gif', '_006_.gif', '_1099_.gif', '_1200_.gif']);
    await assertSameAsNative(page, '1,096 of 1,200 frames');
    // Only the rows in view are in the page, in the frames' order, wherever the list is scrolled.
    const drawn = () => rows(page).evaluateAll((all) => all.map((row) => Number(row.getAttribute('aria-posinset'))));
    for (const top of [0, 20000, 1e9, 5000]) {
        await page.locator('#frame-list').evaluate((list, y) => { list.scrollTop = y; }, top);
        await page.waitForTimeout(100);
        const shown = await drawn();
        assert.ok(shown.length > 5 && shown.length < 40, `${shown.length} rows drawn`);
        assert.deepEqual(shown, [...shown].sort((a, b) => a - b));
        if (top === 1e9)
            assert.equal(shown.at(-1), 1096);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
});

test('the first rows after an open come a few a frame, and stay in the frames\' order when the list scrolls between', async () => {
    const page = await openEditor();
    // As soon as the first rows are drawn, the list is scrolled 30 rows down,
    // before the rest of the rows in view are drawn.
    await page.evaluate(() => {
        const inner = document.getElementById('frame-rows');
        new MutationObserver((_, observer) => {
            const drawn = inner.querySelectorAll('.row').length;
            if (!drawn)
                return;
            observer.disconnect();
            self.firstDrawn = drawn;
            const list = document.getElementById('frame-list');
            list.scrollTop = 30 * parseFloat(getComputedStyle(list).getPropertyValue('--row-height'));
        }).observe(inner, { childList: true, subtree: true, attributes: true, attributeFilter: ['class'] });
    });
    assert.equal(await openFile(page, '#open-gif', manyImages(999), 'many-999.gif'), 'Assembled 999 frames: no errors');
    await page.waitForFunction(() => !document.querySelector('#frame-rows .spare'));
    await page.waitForTimeout(100);
    const inView = await page.locator('#frame-list').evaluate((list) =>
        Math.floor(list.clientHeight / parseFloat(getComputedStyle(list).getPropertyValue('--row-height'))));
    const firstDrawn = await page.evaluate(() => self.firstDrawn);
    assert.ok(firstDrawn >= 1 && firstDrawn < inView, `${firstDrawn} of the ${inView} rows in view in the first drawing`);
    const shown = await rows(page).evaluateAll((all) => all.map((row) => Number(row.getAttribute('aria-posinset'))));
    // In the page's order, one after another, and every row in view there.
    assert.deepEqual(shown, shown.map((_, k) => shown[0] + k));
    assert.ok(shown[0] <= 31 && shown.at(-1) >= 30 + inView, shown.join(' '));
    assert.deepEqual(page.errors, []);
    await page.close();
});

test('a GIF joined by the core at a frame, top-left and centred: its frames drawn alone, the rest cleared', async () => {
    // im-dot.gif, 12 x 12, on bounce.gif's 100 x 48 screen: where it draws
    // nothing, bounce's picture would show through but for a clearing frame.
    const dot = fs.readFileSync(path.join(sourceDir, 'tests', 'data', 'im-dot.gif'));
    // [Join at frame, centred, where the dot stands, names from there]
    const cases = [
        [4, false, [0, 0], ['b__clear_.gif', 'b__001_.gif', 'b__clear_.gif', '_004_.gif']],
        [4, true, [44, 18], ['b__clear_.gif', 'b__001_.gif', 'b__clear_.gif', '_004_.gif']],
        ['', true, [44, 18], ['b__clear_.gif', 'b__001_.gif']],
    ];
    for (const [at, centred, [x, y], names] of cases) {
        const what = `at ${at || 'the end'}${centred ? ', centred' : ''}`;
        const page = await openEditor();
        await openExample(page);
        const bounce = await decoded(page, await downloadGif(page));
        const alone = (await decoded(page, dot)).frames[0];
        await typeInto(page, '#insert-at', at);
        if (centred)
            await page.check('#insert-centre');
        assert.match(await openFile(page, '#append-gif', dot, 'dot.gif'), /^Assembled \d+ frames: no errors$/, what);
        const start = at === '' ? 9 : at - 1;
        assert.deepEqual((await frameNames(page)).slice(start, start + names.length), names, what);
        const lines = (await controlText(page)).split('\n').filter((l) => /^b__001_/.test(l));
        assert.deepEqual(lines[0].split(/\s+/).slice(1, 3).map(Number), [x, y], what);
        await assertSameAsNative(page, what);
        // Chromium's frames: bounce's own before the join; the dot's frame
        // shows the dot where it stands and nothing (transparent) elsewhere.
        const joined = await decoded(page, await downloadGif(page));
        for (let k = 0; k < start; ++k)
            assert.deepEqual(joined.frames[k], bounce.frames[k], `${what}: frame ${k + 1}`);
        const frame = joined.frames[start + 1];
        assert.equal(frame.length, 100 * 48 * 4);
        for (let py = 0; py < 48; ++py)
            for (let px = 0; px < 100; ++px) {
                const at4 = 4 * (py * 100 + px);
                const inside = px >= x && px < x + 12 && py >= y && py < y + 12;
                const expected = inside ? alone.slice(4 * ((py - y) * 12 + px - x), 4 * ((py - y) * 12 + px - x) + 4)
                    : [0, 0, 0, 0];
                assert.deepEqual(frame.slice(at4, at4 + 4), expected, `${what}: pixel ${px}, ${py}`);
            }
        assert.deepEqual(page.errors, []);
        await page.close();
    }
});

test('values the format would wrap are marked and never written', async () => {
    const page = await openEditor();
    await openExample(page);
    for (const [label, value, written] of [['Frame 2 posx', -10, 65526], ['Frame 3 posy', 70000, 4464],
                                          ['Frame 4 delay', 70000, 4464], ['Frame 5 transpar', 300, 44],
                                          ['Repeats (loopcount)', -1, 65535]]) {
        const report = await setField(page, label, value);
        assert.match(report, new RegExp(`^Not assembled: .*\\n.* ${value}: .*would be written as ${written}`), label);
        assert.equal(await page.getByLabel(label, { exact: true }).getAttribute('aria-invalid'), 'true');
        assert.equal(await page.isDisabled('#download-gif'), true);
        assert.equal(await page.isDisabled('#download-frames'), true);
        const fixed = await reportAfter(page, () => page.click('#undo'));
        assert.equal(fixed, 'Assembled 9 frames: no errors', label);
        assert.equal(await page.getByLabel(label, { exact: true }).getAttribute('aria-invalid'), 'false');
    }
    // Typed into the control file, the same.
    const control = await controlText(page);
    const report = await reportAfter(page, () => page.fill('#control', control.replace(/^(_004_\.gif\s+)\d+/m, '$1-3')));
    assert.match(report, /Frame 4 posx -3: outside 0–65535: would be written as 65533/);
    assert.equal(await page.isDisabled('#download-gif'), true);
    await page.close();
});

test('people\'s words: disposal by name, checkboxes, delays in seconds, transparency from the colour table', async () => {
    const page = await openEditor();
    await openExample(page);
    assert.equal(await page.getByLabel('Frame 2 disposal').locator('option:checked').textContent(), 'restore previous');
    await reportAfter(page, () => page.getByLabel('Frame 2 disposal').selectOption({ label: 'restore background' }));
    assert.equal((await column(page, 4))[1], 2);
    await reportAfter(page, () => page.getByLabel('Frame 1 own colours').check());
    assert.equal((await column(page, 3))[0], 1);
    await reportAfter(page, () => page.getByLabel('Frame 3 wait for input').check());
    assert.equal((await column(page, 5))[2], 1);
    await setField(page, 'Frame 2 delay', 150);
    assert.equal(await rows(page).nth(1).locator('.words').textContent(), '1.5 s');
    await assertSameAsNative(page, 'people\'s words');

    // The swatches are frame 1's colour table, byte for byte.
    await page.getByLabel(/^Frame 1 transparent colour/).click();
    const folder = tempFolder();
    runNative([example], folder);
    const frame = fs.readFileSync(path.join(folder, '_001_.gif'));
    fs.rmSync(folder, { recursive: true, force: true });
    const swatches = page.locator('#swatches button');
    const colours = await swatches.evaluateAll((all) => all.map((b) => b.getAttribute('aria-label')));
    const size = 2 << (frame[10] & 7);
    assert.equal(colours.length, size);
    const hex = (i) => [...frame.subarray(13 + 3 * i, 16 + 3 * i)].map((b) => b.toString(16).padStart(2, '0')).join('');
    assert.equal(colours[3], `Colour 3, #${hex(3)}`);
    await reportAfter(page, () => swatches.nth(3).click());
    assert.equal((await column(page, 7))[0], 3);
    // Frame 1 is kept under the next: clearing it is offered.
    assert.equal(await page.isVisible('#picker-dispose'), true);
    await reportAfter(page, () => page.click('#picker-dispose'));
    assert.equal((await column(page, 4))[0], 2);
    await reportAfter(page, () => page.click('#picker-none'));
    assert.equal((await column(page, 7))[0], -2);
    await page.click('#picker-close');
    await assertSameAsNative(page, 'transparency');
    await page.close();
});

test('frames that draw part of the screen are marked; a reorder that breaks them asks first', async () => {
    const page = await openEditor();
    await openExample(page);
    // bounce.gif: frame 1 paints the sky, the balls draw over it.
    assert.equal(await rows(page).nth(0).locator('.badge').count(), 0);
    assert.equal(await rows(page).nth(1).locator('.badge').textContent(), 'part');
    // The core counts the balls that follow another frame than before (the
    // one moved, the one it passed, the one behind them), whatever they restore.
    const before = await controlText(page);
    await page.getByLabel('Move frame 3 up').click();
    await page.waitForFunction(() => document.getElementById('confirm').open);
    assert.match(await page.textContent('#confirm-text'), /^3 frames that draw only part of the screen would follow another frame/);
    await page.click('#confirm-cancel');
    assert.equal(await controlText(page), before);
    // Without the sky the first ball follows no frame at all.
    await page.getByLabel('Delete frame 1').click();
    await page.waitForFunction(() => document.getElementById('confirm').open);
    assert.match(await page.textContent('#confirm-text'), /^1 frame that draws only part of the screen would follow another frame/);
    await page.click('#confirm-cancel');
    assert.equal(await controlText(page), before);
    await reportAfterConfirming(page, () => page.getByLabel('Delete frame 1').click());
    assert.equal((await frameNames(page)).length, 8);
    await page.close();
});

test('the preview pauses, steps, zooms and marks its frame in the list', async () => {
    const page = await openEditor();
    await openExample(page);
    const shown = () => page.textContent('#frame-number');
    // Clicks `button` and returns the frame number shown after it.
    const step = async (button) => {
        const before = await shown();
        await page.click(button);
        await page.waitForFunction((was) => document.querySelector('#frame-number').textContent !== was, before);
        return Number((await shown()).match(/^frame (\d+) of 9$/)[1]);
    };
    await page.click('#play');
    assert.equal(await page.textContent('#play'), 'Play');
    const n = await step('#step-forward');
    assert.equal(await page.locator('#frame-rows .row[aria-current="true"]').getAttribute('aria-posinset'), String(n));
    assert.equal(await step('#step-forward'), n % 9 + 1);
    assert.equal(await step('#step-back'), n);
    // Paused, it stays.
    await page.waitForTimeout(300);
    assert.equal(await shown(), `frame ${n} of 9`);
    await page.selectOption('#zoom', '2');
    assert.equal(await page.locator('#preview-canvas').evaluate((c) => c.getBoundingClientRect().width), 200);
    await page.selectOption('#zoom', '1');
    assert.equal(await page.locator('#preview-canvas').evaluate((c) => c.getBoundingClientRect().width), 100);
    // The canvas shows what the browser decodes of the assembled GIF: frame 1's sky.
    for (let i = 0; i < 9 && !/^frame 1 of/.test(await shown()); ++i)
        await step('#step-back');
    assert.equal(await shown(), 'frame 1 of 9');
    const sky = await page.locator('#preview-canvas').evaluate((c) => [...c.getContext('2d').getImageData(50, 2, 1, 1).data]);
    assert.equal(sky[3], 255);
    // Playing again, it moves on by itself.
    await page.click('#play');
    await page.waitForFunction(() => document.querySelector('#frame-number').textContent !== 'frame 1 of 9');
    await page.close();
});

// Every frame the preview shows, as its canvas's pixels: paused, from the
// first frame, stepped through to the last.
async function previewFrames(page) {
    if (await page.textContent('#play') === 'Pause')
        await page.click('#play');
    await rows(page).nth(0).locator('.name').click();
    await page.waitForFunction(() => /^frame 1 of \d+$/.test(document.querySelector('#frame-number').textContent));
    const count = Number(/of (\d+)$/.exec(await page.textContent('#frame-number'))[1]);
    const frames = [];
    for (let n = 1; n <= count; ++n) {
        if (n > 1) {
            await page.click('#step-forward');
            await page.waitForFunction((want) => document.querySelector('#frame-number').textContent.startsWith(want),
                                       `frame ${n} of`);
        }
        frames.push(await page.locator('#preview-canvas').evaluate((c) =>
            Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data).join()));
    }
    return frames;
}

// Every frame of `gif` as the browser decodes it, drawn as the preview draws.
const decodedFrames = (page, gif) => page.evaluate(async (bytes) => {
    const decoder = new ImageDecoder({ data: new Uint8Array(bytes), type: 'image/gif' });
    await decoder.tracks.ready;
    const frames = [];
    for (let i = 0; i < decoder.tracks.selectedTrack.frameCount; ++i) {
        const { image } = await decoder.decode({ frameIndex: i });
        const canvas = new OffscreenCanvas(image.displayWidth, image.displayHeight);
        const context = canvas.getContext('2d');
        context.drawImage(image, 0, 0);
        image.close();
        frames.push(Array.from(context.getImageData(0, 0, canvas.width, canvas.height).data).join());
    }
    decoder.close();
    return frames;
}, [...gif]);

// A GIF whose first picture alone is 0.7 MB: 800 x 800 pixels of noise in
// image data that is one 9-bit code a pixel, and a second, small picture.
function bigFirstPicture() {
    const size = 800;
    const codes = [];
    let seed = 7;
    for (let i = 0; i < size * size; ++i) {
        if (i % 250 === 0)
            codes.push(256);  // a clear code before the table would need 10 bits
        seed = (seed * 1103515245 + 12345) >>> 0;
        codes.push(seed >>> 24);
    }
    codes.push(257);
    const data = [];
    let buffer = 0;
    let bits = 0;
    for (const code of codes) {
        buffer |= code << bits;
        for (bits += 9; bits >= 8; bits -= 8) {
            data.push(buffer & 255);
            buffer >>>= 8;
        }
    }
    if (bits > 0)
        data.push(buffer & 255);
    const blocks = [8];
    for (let at = 0; at < data.length; at += 255) {
        const block = data.slice(at, at + 255);
        blocks.push(block.length, ...block);
    }
    blocks.push(0);
    const word = (n) => [n & 255, n >> 8];
    const table = Array.from({ length: 768 }, (_, i) => (i * 37) & 255);
    return Buffer.from([...Buffer.from('GIF89a'), ...word(size), ...word(size), 0xf7, 0, 0, ...table,
                        0x2c, 0, 0, 0, 0, ...word(size), ...word(size), 0, ...blocks,
                        0x21, 0xf9, 4, 0, 10, 0, 0, 0,
                        0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3b]);
}

test('while a GIF is split, its first picture is on show, as the browser decodes it', async () => {
    const page = await openEditor();
    for (const [name, gif] of [['bounce.gif', fs.readFileSync(example)], ['big.gif', bigFirstPicture()]]) {
        await slowWorker(page, { split: 'hold' });
        const shown = await page.evaluate(() => Number(document.body.dataset.previewed || 0));
        await page.setInputFiles('#open-gif', { name, mimeType: 'image/gif', buffer: gif });
        await page.waitForFunction((n) => Number(document.body.dataset.previewed || 0) > n, shown);
        const first = await page.locator('#preview-canvas').evaluate((c) =>
            Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data).join());
        assert.ok(first === (await decodedFrames(page, gif))[0], `${name}: the first picture`);
        await slowWorker(page, {});
        assert.equal(await page.evaluate(() => self.editorTest.release()), 1, `${name}: the split was not held`);
        await page.waitForFunction((n) => new RegExp(`^${n}: \\d+ frames`).test(document.querySelector('#file-name').textContent) &&
                                          /no errors$/.test(document.querySelector('#report').textContent), name);
    }
    assert.equal((await frameNames(page)).length, 2);
    assert.deepEqual(page.errors, []);
    await page.close();
});

test('the preview shows what is downloaded, after edits that keep, grow and shrink the animation', async () => {
    const page = await openEditor();
    await openExample(page);
    // The worker copies each preview into a buffer made ready after the one
    // before: the same size fits, a larger animation needs a new one, a
    // smaller one leaves room behind it.
    const steps = [
        ['a delay', () => setField(page, 'Frame 3 delay', 55)],
        ['ping-pong', () => reportAfterConfirming(page, () => page.click('#ping-pong'))],
        ['undone', () => reportAfter(page, () => page.click('#undo'))],
        ['reversed', () => reportAfterConfirming(page, () => page.click('#reverse'))],
    ];
    for (const [what, step] of steps) {
        await step();
        const shown = await previewFrames(page);
        const downloaded = await decodedFrames(page, await downloadGif(page));
        assert.equal(shown.length, downloaded.length, what);
        assert.ok(shown.every((frame, i) => frame === downloaded[i]), `${what}: a frame differs`);
    }
    await page.close();
});

test('"Download frames" gives a zip that the command line assembles to the same GIF', async () => {
    const page = await openEditor();
    await openExample(page);
    await setField(page, 'Frame 3 delay', 77);
    const entries = unzipSync(new Uint8Array(await downloadOf(page, '#download-frames')));
    const folder = tempFolder();
    try {
        for (const [name, bytes] of Object.entries(entries))
            fs.writeFileSync(path.join(folder, name), bytes);
        assert.equal(runNative(['_000_.ctr', 'out.gif'], folder).out, '\nno errors\n');
        assert.deepEqual(fs.readFileSync(path.join(folder, 'out.gif')), await downloadGif(page));
        assert.ok(folderContents(folder).has('_009_.gif'));
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
    await page.close();
});

test('every fixture opens to the command line\'s own split and assembly', async () => {
    const page = await openEditor();
    for (const fixture of fixtures) {
        const report = await openFile(page, '#open-gif', fixture);
        assert.match(report, /^Assembled \d+ frames?: no errors$/, fixture);
        const folder = tempFolder();
        try {
            runNative([fixture], folder);
            // The command line's control file, with the input's own loop count.
            const bytes = fs.readFileSync(fixture);
            const at = bytes.indexOf('NETSCAPE2.0');
            const loop = at < 0 ? 0 : bytes.readUInt16LE(at + 13);
            const native = fs.readFileSync(path.join(folder, '_000_.ctr'), 'latin1')
                .replace(/^(_000_\.gif(?:\s+-?\d+){4}\s+)0$/m, (all, start) => `${start.slice(0, start.length + 1 - String(loop).length)}${loop}`);
            assert.equal(await controlText(page), native, fixture);
        } finally {
            fs.rmSync(folder, { recursive: true, force: true });
        }
        await assertSameAsNative(page, fixture);
    }
    await page.close();
});

test('a damaged GIF and a broken control file show their reports; the page keeps working', async () => {
    const page = await openEditor();
    const bytes = fs.readFileSync(example);
    const report = await openFile(page, '#open-gif', bytes.subarray(0, bytes.length - 30), 'cut.gif');
    assert.match(report, /^Split: error in line 1 \(26\)  unexpected end of input file/);
    assert.match(await page.textContent('#notes'), /cut\.gif could not be read to its end/);
    // The frames written before the failure are there, as the command line keeps them;
    // no animation plays, and none can be downloaded.
    assert.ok(await rows(page).count() >= 1);
    assert.equal(await page.isHidden('#preview'), true);
    assert.equal(await page.textContent('#frame-number'), '');
    assert.equal(await page.isDisabled('#download-gif'), true);

    await openExample(page);
    const control = await controlText(page);
    const broken = control.replace(/^(_004_\.gif\s+\d+)/m, '$1 +1');
    const failed = await reportAfter(page, () => page.getByRole('textbox', { name: 'Control file' }).fill(broken));
    assert.match(failed, /error in line 7 \(31\)  error reading number/);
    assert.equal(await page.isDisabled('#download-gif'), true);
    const fixed = await reportAfter(page, () => page.getByRole('textbox', { name: 'Control file' }).fill(control));
    assert.equal(fixed, 'Assembled 9 frames: no errors');
    assert.deepEqual(page.errors, []);
    await page.close();
});

test('the keyboard keeps its place: after an edit, a delete and an undo', async () => {
    const page = await openEditor();
    await openExample(page);
    const delay = page.getByLabel('Frame 2 delay', { exact: true });
    await delay.focus();
    await page.keyboard.press('Control+A');
    await page.keyboard.type('33');
    await reportAfter(page, () => page.keyboard.press('Tab'));
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')),
                 'Frame 2 transparent colour: none. Pick from the frame\'s colours');
    await page.getByLabel('Delete frame 4').focus();
    await reportAfterConfirming(page, () => page.keyboard.press('Enter'));
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Delete frame 4');
    await reportAfter(page, () => page.keyboard.press('Control+z'));
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Delete frame 4');
    assert.equal((await frameNames(page)).length, 9);
    // A range by the keyboard: Space on one box, Shift+Space on another.
    await page.getByLabel('Select frame 3', { exact: true }).focus();
    await page.keyboard.press('Space');
    await page.getByLabel('Select frame 6', { exact: true }).focus();
    await page.keyboard.press('Shift+Space');
    assert.equal(await page.textContent('#selection-count'), '4 selected');
    // The warning before a broken picture answers to the keyboard too: Escape keeps all.
    await page.getByLabel('Delete frame 1').focus();
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#confirm').evaluate((d) => d.open), true);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#confirm').evaluate((d) => d.open), false);
    assert.equal((await frameNames(page)).length, 9);
    await page.close();
});

for (const [width, height] of [[1280, 900], [375, 740]]) {
    test(`at ${width} pixels: every action in reach, the control text unwrapped, axe finds nothing`, async () => {
        // bypassCSP: axe is put into the page as an inline script.
        const page = await openEditor({ width, height }, { bypassCSP: true });
        // Tab to "Open the example" and press Enter.
        for (let i = 0; i < 12; ++i) {
            await page.keyboard.press('Tab');
            if (await page.evaluate(() => document.activeElement.id) === 'open-example')
                break;
        }
        const report = await reportAfter(page, () => page.keyboard.press('Enter'));
        assert.equal(report, 'Assembled 9 frames: no errors');
        // The page never scrolls sideways, and every button and field can be
        // scrolled to within it.
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        assert.ok(overflow <= 0, `the page is ${overflow} pixels too wide`);
        // At 1280 pixels nothing in the frame list is cut off by its box either.
        const outside = await page.evaluate((wide) => [...document.querySelectorAll('main button, main input, main select')]
            .filter((e) => !e.classList.contains('visually-hidden'))
            .filter((e) => {
                const r = e.getBoundingClientRect();
                const list = document.querySelector('#frame-list').getBoundingClientRect();
                return r.right > window.innerWidth + 1 || r.left < -1 || r.width === 0 ||
                       (wide && e.closest('#frame-list') && r.right > list.right);
            }).map((e) => e.id || e.getAttribute('aria-label')), width > 500);
        assert.deepEqual(outside, []);
        assert.equal(await page.locator('#control').evaluate((t) => getComputedStyle(t).whiteSpace), 'pre');
        // The focus reaches the frame list's fields by Tab alone.
        let reached = false;
        for (let i = 0; i < 80 && !reached; ++i) {
            await page.keyboard.press('Tab');
            reached = await page.evaluate(() => document.activeElement.getAttribute('aria-label') === 'Frame 1 delay');
        }
        assert.ok(reached, 'Tab never reaches the frame list');
        await page.addScriptTag({ content: axeSource });
        const results = await page.evaluate(() => self.axe.run(document));
        assert.deepEqual(results.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(' ')}`), []);
        if (process.env.FLIPSET_SCREENSHOT) {
            const shot = width > 500 ? process.env.FLIPSET_SCREENSHOT
                                     : process.env.FLIPSET_SCREENSHOT.replace(/\.png$/, '-phone.png');
            await page.screenshot({ path: shot, fullPage: width > 500 });
        }
        await page.close();
    });
}

// ---- What you see is what you download ------------------------------------

// A page whose worker holds every call of `method` back for `ms` milliseconds,
// as a busy machine may: the orders that hoping would rarely give.
async function slowWorker(page, delays) {
    await page.evaluate((d) => self.editorTest.delay(d), delays);
}

// The GIF the native tool makes of the page's control text and frames.
async function nativeOf(page) {
    const entries = unzipSync(new Uint8Array(await downloadOf(page, '#download-frames')));
    const folder = tempFolder();
    try {
        for (const [name, bytes] of Object.entries(entries))
            fs.writeFileSync(path.join(folder, name), bytes);
        assert.equal(runNative(['_000_.ctr', 'out.gif'], folder).out, '\nno errors\n');
        return { gif: fs.readFileSync(path.join(folder, 'out.gif')),
                 control: new TextDecoder('latin1').decode(entries['_000_.ctr']) };
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
}

// [how the download is asked for, right after typing into a field]
const downloadWays = [
    ['a click', (page) => page.click('#download-gif')],
    ['a tap', (page) => page.tap('#download-gif')],
    ['Ctrl+S in the field', (page) => page.keyboard.press('Control+s')],
];
for (const [how, ask] of downloadWays) {
    for (const [label, value, col] of [['Repeats (loopcount)', 3, null], ['Frame 3 delay', 77, 6]]) {
        test(`a value typed and not yet taken goes into the download: ${label} ${value}, then ${how}`, async () => {
            const page = await openEditor({ width: 1280, height: 800 }, { hasTouch: true });
            await openExample(page);
            // Every assembly takes a while: the download comes before it is done.
            await slowWorker(page, { assemble: 300, format: 100 });
            const input = page.getByLabel(label, { exact: true });
            await input.fill(String(value));
            const [download] = await Promise.all([page.waitForEvent('download'), ask(page)]);
            const gif = fs.readFileSync(await download.path());
            await page.evaluate(() => self.editorTest.delay({}));
            const native = await nativeOf(page);
            assert.deepEqual(gif, native.gif, 'the download is not what the page shows');
            if (col === null)
                assert.match(native.control, new RegExp(`^_000_\\.gif(\\s+-?\\d+){4}\\s+${value}$`, 'm'));
            else
                assert.equal((await column(page, col))[2], value);
            await page.close();
        });
    }
}

// [what, the steps while the split is held back]
const interleavings = [
    ['an edit while another GIF opens', (page) => {
        const opening = openFile(page, '#open-gif', path.join(sourceDir, 'tests', 'data', 'im-dot.gif'));
        return [opening, async () => {
            await page.getByLabel('Frame 2 delay', { exact: true }).fill('55');
            await page.getByLabel('Frame 2 delay', { exact: true }).press('Tab');
        }, 'opened'];
    }],
    ['an edit while a GIF joins', (page) => {
        const joining = page.setInputFiles('#append-gif', { name: 'dot.gif', mimeType: 'image/gif',
            buffer: fs.readFileSync(path.join(sourceDir, 'tests', 'data', 'im-dot.gif')) });
        return [joining, async () => {
            await page.getByLabel('Frame 2 delay', { exact: true }).fill('55');
            await page.getByLabel('Frame 2 delay', { exact: true }).press('Tab');
        }, 'joined'];
    }],
    ['a control text typed while another GIF opens', (page) => {
        const opening = openFile(page, '#open-gif', path.join(sourceDir, 'tests', 'data', 'im-bar.gif'));
        return [opening, async () => {
            const text = await controlText(page);
            await page.fill('#control', text.replace(/^(_002_\.gif(?:\s+-?\d+){5}\s+)\d+/m, '$144'));
            await page.waitForTimeout(300);  // past the pause after typing
        }, 'opened'];
    }],
];
for (const [what, steps] of interleavings) {
    test(`the frame set is replaced whole: ${what}`, async () => {
        const page = await openEditor();
        await openExample(page);
        // The split waits in the worker until the edit has been sent behind it.
        await slowWorker(page, { split: 'hold' });
        const [done, edit, expected] = steps(page);
        await page.waitForSelector('#progress:not([hidden])');
        await edit();
        assert.equal(await page.evaluate(() => self.editorTest.release()), 1, 'the split was not held');
        await done;
        await page.evaluate(() => self.editorTest.idle());
        await page.evaluate(() => self.editorTest.delay({}));
        const names = await frameNames(page);
        if (expected === 'joined')
            assert.ok(names.some((n) => n.startsWith('b_')), names.join(' '));
        else
            assert.ok(names.every((n) => !n.startsWith('b_')) && names.length !== 9, names.join(' '));
        assert.match(await reportText(page), /^Assembled \d+ frames?: no errors$/);
        await assertSameAsNative(page, what);
        assert.deepEqual(page.errors, []);
        await page.close();
    });
}

test('the frame set is replaced whole: another GIF opened while the joined frames are being kept', async () => {
    const page = await openEditor();
    await openExample(page);
    // The first assembly after a join keeps the joined frame set in the
    // module: it stops there while another GIF is opened behind it.
    await slowWorker(page, { keep: 'hold' });
    await page.setInputFiles('#append-gif', { name: 'dot.gif', mimeType: 'image/gif',
                                              buffer: fs.readFileSync(path.join(sourceDir, 'tests', 'data', 'im-dot.gif')) });
    await page.waitForFunction(() => document.querySelectorAll('#frame-rows .row').length > 9);
    await page.setInputFiles('#open-gif', { name: 'bar.gif', mimeType: 'image/gif',
                                            buffer: fs.readFileSync(path.join(sourceDir, 'tests', 'data', 'im-bar.gif')) });
    await page.waitForFunction(() => document.querySelector('#confirm').open);
    await page.click('#confirm-go');
    await page.waitForSelector('#progress:not([hidden])');
    await page.evaluate(() => self.editorTest.delay({}));
    assert.equal(await page.evaluate(() => self.editorTest.release()), 1, 'the keeping was not held');
    await page.waitForFunction(() => /^bar\.gif/.test(document.querySelector('#file-name').textContent), null,
                               { timeout: 60000 });
    await page.evaluate(() => self.editorTest.idle());
    assert.ok((await frameNames(page)).every((n) => !n.startsWith('b_')));
    assert.match(await reportText(page), /^Assembled \d+ frames?: no errors$/);
    await assertSameAsNative(page, 'opened after a join');
    await page.close();
});

test('downloads wait while an edit is assembled: never the animation before it', async () => {
    const page = await openEditor();
    await openExample(page);
    await slowWorker(page, { assemble: 500 });
    const before = await downloadGif(page);
    await page.click('#speed-apply');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-gif')]);
    const gif = fs.readFileSync(await download.path());
    assert.notDeepEqual(gif, before);
    await page.evaluate(() => self.editorTest.delay({}));
    assert.deepEqual(gif, (await nativeOf(page)).gif);
    await page.close();
});

// ---- Nothing lost ------------------------------------------------------------

test('the frames kept in the browser: many and large, back byte for byte from their parts, and only under their mark', async () => {
    const page = await openEditor();
    const result = await page.evaluate(async () => {
        const store = self.createStore();
        // 600 GIFs of 0 to 12 kB (3.6 MB), and one of 1.5 MB, more than a part holds.
        const files = new Map();
        for (let i = 0; i < 600; ++i)
            files.set(`_${i}_.gif`, new Uint8Array((i * 37) % 12000).map((_, k) => (k * 7 + i) & 255));
        files.set('big.gif', new Uint8Array(1.5 * (1 << 20)).map((_, k) => k & 255));
        await store.saveFiles(files);
        // The parts, each put in a task of its own.
        const keys = () => new Promise((resolve) => {
            indexedDB.open('flipset-editor').onsuccess = (event) => {
                const db = event.target.result;
                db.transaction('work').objectStore('work').getAllKeys().onsuccess = (got) => {
                    resolve(got.target.result.filter((key) => key.startsWith('files.')).length);
                    db.close();
                };
            };
        });
        const parts = await keys();
        const back = await store.loadFiles();
        // Files are offered back only to the state that names their mark.
        await store.saveFiles(new Map([['marked.gif', new Uint8Array([9])]]), 'a');
        const marked = [await store.loadFiles('a'), await store.loadFiles('b'), await store.loadFiles()]
            .map((got) => got && [...got.keys()]);
        const same = back.size === files.size &&
            [...files].every(([name, bytes]) => back.get(name)?.every((b, k) => b === bytes[k]) &&
                                                back.get(name).length === bytes.length);
        // A smaller set replaces the first whole, its parts too.
        await store.saveFiles(new Map([['only.gif', new Uint8Array([1, 2, 3])]]));
        const after = await store.loadFiles();
        const partsAfter = await keys();
        await store.forget();
        return { same, parts, marked, after: [...after].map(([n, b]) => [n, [...b]]), partsAfter,
                 gone: await store.loadFiles() };
    });
    assert.equal(result.same, true);
    // 3.6 MB in 600 files: at most 256 files or 1 MB a part, the big one alone.
    assert.ok(result.parts >= 5 && result.parts <= 7, `${result.parts} parts`);
    assert.deepEqual(result.marked, [['marked.gif'], null, null]);
    assert.deepEqual(result.after, [['only.gif', [1, 2, 3]]]);
    assert.equal(result.partsAfter, 1);
    assert.equal(result.gone, null);
    await page.close();
});

test('edits not downloaded: asked before another GIF opens or the page goes; kept over a reload', async () => {
    const page = await openEditor();
    await openExample(page);
    await setField(page, 'Frame 5 delay', 40);
    await reportAfterConfirming(page, () => page.click('#ping-pong'));
    const edited = await controlText(page);
    // Opening another GIF asks; Cancel keeps the work.
    await page.setInputFiles('#open-gif', { name: 'dot.gif', mimeType: 'image/gif',
                                            buffer: fs.readFileSync(path.join(sourceDir, 'tests', 'data', 'im-dot.gif')) });
    await page.waitForFunction(() => document.querySelector('#confirm').open);
    assert.match(await page.textContent('#confirm-text'), /^bounce\.gif has edits that were not downloaded\. Open dot\.gif anyway\?/);
    await page.click('#confirm-cancel');
    assert.equal(await controlText(page), edited);
    // Leaving asks too; staying keeps the page.
    const asked = new Promise((resolve) => page.once('dialog', (dialog) => {
        resolve(dialog.type());
        dialog.dismiss();
    }));
    await assert.rejects(page.goto('about:blank'), /ERR_ABORTED/);
    assert.equal(await asked, 'beforeunload');
    assert.equal(await controlText(page), edited);
    // A reload offers the work back, with its undo history.
    await keptInBrowser(page);
    const dialogs = [];
    page.on('dialog', (dialog) => {
        dialogs.push(dialog.type());
        dialog.accept();
    });
    await page.reload();
    assert.deepEqual(dialogs, ['beforeunload']);
    await page.waitForSelector('body[data-ready="true"]');
    assert.match(await page.textContent('#restore-text'), /^Your work on bounce\.gif \(16 frames, with edits not downloaded/);
    await reportAfter(page, () => page.click('#restore-go'));
    assert.equal(await controlText(page), edited);
    await assertSameAsNative(page, 'restored');
    await reportAfter(page, () => page.click('#undo'));
    assert.equal((await column(page, 6))[4], 40);
    assert.equal((await frameNames(page)).length, 9);
    await reportAfter(page, () => page.click('#undo'));
    assert.equal((await column(page, 6))[4], 8);
    // Downloaded work leaves without asking.
    await downloadGif(page);
    await page.goto('about:blank');
    assert.deepEqual(dialogs, ['beforeunload']);
    await page.close();
});

test('work kept over a reload is not offered over frames of another GIF', async () => {
    // The frames and the records are written by two threads: a crash between
    // the two writes leaves the records of one GIF beside the frames of another.
    const page = await openEditor();
    await openExample(page);
    await setField(page, 'Frame 5 delay', 40);
    await keptInBrowser(page);
    await page.evaluate(() => self.createStore().saveFiles(
        new Map([['_001_.gif', new Uint8Array([71, 73, 70])]]), 'another GIF'));
    page.on('dialog', (dialog) => dialog.accept());
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]');
    assert.equal(await page.isHidden('#restore'), true);
    assert.equal(await page.locator('#frame-rows .row').count(), 0);
    await page.close();
});

// ---- People's tasks ------------------------------------------------------------

// A GIF of one pixel on a `width` x `height` screen; `colours`: with a table for the screen.
function onePixel(width, height, colours = true) {
    const screen = Buffer.from([0, 0, 0, 0, colours ? 0x80 : 0, 0, 0]);
    screen.writeUInt16LE(width, 0);
    screen.writeUInt16LE(height, 2);
    return Buffer.concat([Buffer.from('GIF89a'), screen, colours ? Buffer.from([0, 0, 0, 255, 255, 255]) : Buffer.alloc(0),
                          Buffer.from([0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3b])]);
}

const typeInto = async (page, id, value) => page.fill(id, String(value));
const delays = (page) => column(page, 6);

// [task, steps, check of the result]; every result is then assembled by the
// native tool from the page's own frames and compared byte for byte.
const tasks = [
    ['select frames 2-4 by their numbers and delete them', async (page) => {
        await typeInto(page, '#range-value', '2-4');
        await page.click('#select-range');
        assert.equal(await page.textContent('#selection-count'), '3 selected');
        await page.click('#delete-selected');
    }, async (page) => assert.deepEqual(await frameNames(page), ['_001_.gif', '_005_.gif', '_006_.gif', '_007_.gif',
                                                                  '_008_.gif', '_009_.gif'])],
    ['move frames 2 and 3 to stand before frame 7', async (page) => {
        await typeInto(page, '#range-value', '2, 3');
        await page.click('#select-range');
        await typeInto(page, '#move-to', 7);
        await page.click('#move-selected');
    }, async (page) => assert.deepEqual((await frameNames(page)).map((n) => Number(n.slice(1, 4))),
                                        [1, 4, 5, 6, 2, 3, 7, 8, 9])],
    ['25 frames a second', async (page) => {
        await typeInto(page, '#rate-value', 25);
        await page.click('#rate-apply');
    }, async (page) => {
        assert.deepEqual(await delays(page), Array(9).fill(4));
        assert.match(await page.textContent('#timing'), /^9 frames, 0\.36 s once through, 25 frames a second/);
    }],
    ['the whole animation 0.9 s long', async (page) => {
        await typeInto(page, '#length-value', 0.9);
        await page.click('#length-apply');
    }, async (page) => assert.deepEqual(await delays(page), Array(9).fill(10))],
    ['speed 1000 % stops at 2 hundredths', async (page) => {
        await typeInto(page, '#speed-value', 1000);
        await page.click('#speed-apply');
    }, async (page) => assert.deepEqual(await delays(page), Array(9).fill(2))],
    ['repeated frames removed', async (page) => {
        // The copy follows its original rather than frame 3: the core asks first.
        await reportAfterConfirming(page, () => page.getByLabel('Duplicate frame 4').click());
        await page.waitForFunction(() => document.querySelectorAll('#frame-rows .row').length === 10);
        // Frame 5 then follows frame 4 again instead of the copy: asked too.
        await page.click('#repeats-remove');
        await page.waitForFunction(() => document.getElementById('confirm').open);
        await page.click('#confirm-go');
        await page.waitForFunction(() => document.querySelectorAll('#frame-rows .row').length === 9);
    }, async (page) => {
        assert.equal((await frameNames(page)).length, 9);
        assert.equal((await delays(page))[3], 16);
    }],
    ['another GIF joined at frame 3, centred', async (page) => {
        await typeInto(page, '#insert-at', 3);
        await page.check('#insert-centre');
        await page.setInputFiles('#append-gif', { name: 'dot.gif', mimeType: 'image/gif',
                                                  buffer: onePixel(10, 8) });
    }, async (page) => {
        const lines = (await controlText(page)).split('\n').filter((l) => /^[^;\s]/.test(l)).slice(1);
        // Behind frame 2, cleared first: the dot covers too little of the screen.
        assert.equal(lines[2].split(/\s+/)[0], 'b__clear_.gif');
        const third = lines[3].split(/\s+/);
        assert.equal(third[0], 'b__001_.gif');
        // 10 x 8 on the 100 x 48 screen: at 45, 20.
        assert.deepEqual(third.slice(1, 3).map(Number), [45, 20]);
    }],
];
for (const [task, steps, check] of tasks) {
    test(`a task: ${task}`, async () => {
        const page = await openEditor();
        await openExample(page);
        const report = await reportAfterConfirming(page, () => steps(page));
        assert.match(report, /^Assembled \d+ frames?: no errors$/, task);
        await page.evaluate(() => self.editorTest.idle());
        await check(page);
        await assertSameAsNative(page, task);
        assert.deepEqual(page.errors, []);
        await page.close();
    });
}

test('a click on a row shows its frame in the preview', async () => {
    const page = await openEditor();
    await openExample(page);
    for (const n of [5, 2, 9]) {
        await rows(page).nth(n - 1).locator('.name').click();
        await page.waitForFunction((want) => document.querySelector('#frame-number').textContent === want,
                                   `frame ${n} of 9`);
        assert.equal(await page.locator('#frame-rows .row[aria-current="true"]').getAttribute('aria-posinset'), String(n));
    }
    assert.equal(await page.textContent('#play'), 'Play');
    await page.close();
});

// ---- People's hands --------------------------------------------------------------

// Every control in view that is smaller than 44 pixels either way, and every
// two that overlap, by their names.
const fingerFaults = (page) => page.evaluate(() => {
    const controls = [...document.querySelectorAll('main button, main input:not(.visually-hidden), main select, main label.button')]
        .filter((e) => e.getClientRects().length > 0)
        .map((e) => [e.id || e.getAttribute('aria-label') || e.textContent.trim(), e.getBoundingClientRect()])
        .filter(([, r]) => r.width > 0 && r.bottom > 0 && r.top < window.innerHeight);
    const small = controls.filter(([, r]) => r.width < 44 || r.height < 44).map(([n, r]) => `${n} ${r.width}x${r.height}`);
    const overlaps = [];
    for (let i = 0; i < controls.length; ++i)
        for (let j = i + 1; j < controls.length; ++j) {
            const [a, r] = controls[i];
            const [b, s] = controls[j];
            if (r.left < s.right - 0.5 && s.left < r.right - 0.5 && r.top < s.bottom - 0.5 && s.top < r.bottom - 0.5)
                overlaps.push(`${a} / ${b}`);
        }
    return { small, overlaps };
});

test('by touch at 375 pixels: targets of 44 pixels, none over another; a range tapped, deleted, downloaded', async () => {
    const page = await openEditor({ width: 375, height: 740 }, { hasTouch: true, isMobile: true });
    await openExample(page);
    for (const top of [0, 400]) {
        await page.evaluate((y) => window.scrollTo(0, y), top);
        await page.locator('#frame-list').evaluate((list) => { list.scrollIntoView(); });
        assert.deepEqual(await fingerFaults(page), { small: [], overlaps: [] });
    }
    // The tap lands on the checkbox itself, not on what stands near it.
    for (const n of [2, 3]) {
        const box = page.getByLabel(`Select frame ${n}`, { exact: true });
        await box.scrollIntoViewIfNeeded();
        const hit = await box.evaluate((b) => {
            const r = b.getBoundingClientRect();
            return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === b;
        });
        assert.ok(hit, `frame ${n}'s checkbox is covered`);
        await box.tap();
    }
    assert.equal(await page.textContent('#selection-count'), '2 selected');
    await reportAfterConfirming(page, () => page.tap('#delete-selected'));
    assert.equal((await frameNames(page)).length, 7);
    // The transparency field is reachable by a tap too.
    const field = page.getByLabel('Frame 2 transpar', { exact: true });
    await field.scrollIntoViewIfNeeded();
    await field.tap();
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Frame 2 transpar');
    await field.fill('5');
    await page.evaluate(() => window.scrollTo(0, 0));
    const [download] = await Promise.all([page.waitForEvent('download'), page.tap('#download-gif')]);
    const gif = fs.readFileSync(await download.path());
    assert.equal((await column(page, 7))[1], 5);
    assert.deepEqual(gif, (await nativeOf(page)).gif);
    await page.close();
});

for (const [width, height] of [[1280, 800], [375, 740]]) {
    test(`at ${width}x${height}: the downloads in view without scrolling, and a few Tab presses away`, async () => {
        const page = await openEditor({ width, height });
        await openExample(page);
        await page.evaluate(() => window.scrollTo(0, 0));
        for (const id of ['download-gif', 'download-frames']) {
            const r = await page.locator(`#${id}`).boundingBox();
            assert.ok(r.y >= 0 && r.y + r.height <= height, `${id} at ${r.y}`);
        }
        await page.evaluate(() => document.activeElement.blur());
        let presses = 0;
        while (presses < 30 && await page.evaluate(() => document.activeElement.id) !== 'download-gif') {
            await page.keyboard.press('Tab');
            ++presses;
        }
        assert.ok(presses <= 6, `${presses} presses of Tab`);
        await page.close();
    });
}

test('Ctrl+Z in a field undoes the typing; outside, the last edit', async () => {
    const page = await openEditor();
    await openExample(page);
    await reportAfter(page, () => page.click('#reverse').then(() => page.click('#confirm-go').catch(() => {})));
    const reversed = await controlText(page);
    const field = page.getByLabel('Frame 2 delay', { exact: true });
    await field.click();
    await page.keyboard.press('Control+a');
    await page.keyboard.type('123');
    // The browser undoes typing a step at a time: back to the value taken.
    for (let i = 0; i < 4 && await field.inputValue() !== '8'; ++i) {
        await page.keyboard.press('Control+z');
        assert.match(await field.inputValue(), /^(8|1|12)$/);
    }
    assert.equal(await field.inputValue(), '8');
    assert.equal(await controlText(page), reversed);
    assert.equal(await page.isDisabled('#undo'), false);
    await page.locator('#frame-number').click();
    await reportAfter(page, () => page.keyboard.press('Control+z'));
    assert.notEqual(await controlText(page), reversed);
    await page.close();
});

test('zoom "fit" fits both sides; a marked value\'s reason stands by its field; colour tables explained', async () => {
    const page = await openEditor();
    await openFile(page, '#open-gif', onePixel(60, 240), 'tall.gif');
    const fits = await page.evaluate(() => {
        const stage = document.querySelector('#stage');
        const canvas = document.querySelector('#preview-canvas');
        return [canvas.getBoundingClientRect().height, stage.clientHeight, stage.scrollHeight <= stage.clientHeight];
    });
    assert.ok(fits[0] > 100 && fits[2], `canvas ${fits[0]} high in a stage ${fits[1]} high`);
    // The reason, in words, next to the field.
    await setField(page, 'Repeats (loopcount)', 70000);
    assert.match(await page.textContent('#reason-loopcount'), /outside 0–65535: would be written as 4464/);
    await reportAfter(page, () => page.click('#undo'));
    assert.equal(await page.textContent('#reason-loopcount'), '');
    await setField(page, 'Frame 1 posx', -1);
    assert.match(await rows(page).nth(0).locator('.reason').textContent(), /posx: outside 0–65535/);
    assert.equal(await page.getByLabel('Frame 1 posx', { exact: true }).getAttribute('aria-describedby'),
                 await rows(page).nth(0).locator('.reason').getAttribute('id'));
    // Images without any colour table: said in words when the GIF opens
    // (over the edits above, which the page asks about first).
    const report = await reportAfter(page, async () => {
        await page.setInputFiles('#open-gif', { name: 'bare.gif', mimeType: 'image/gif', buffer: onePixel(4, 4, false) });
        await page.waitForFunction(() => document.querySelector('#confirm').open);
        await page.click('#confirm-go');
    });
    assert.match(report, /\(14\)/);
    assert.match(await page.textContent('#notes'), /1 image of bare\.gif has no colour table, neither its own nor one for the whole GIF/);
    await page.close();
});

// [dialog, how it is opened on the example]
const dialogs = [
    ['the warning before a broken picture', (page) => page.getByLabel('Delete frame 1').click()],
    ['the question before edits are lost', async (page) => {
        await setField(page, 'Frame 2 delay', 20);
        await page.setInputFiles('#open-gif', { name: 'dot.gif', mimeType: 'image/gif',
                                                buffer: fs.readFileSync(path.join(sourceDir, 'tests', 'data', 'im-dot.gif')) });
    }],
    ['the transparency picker', (page) => page.getByLabel(/^Frame 1 transparent colour/).click()],
];
for (const [width, height] of [[1280, 800], [375, 740]]) {
    test(`at ${width} pixels axe finds nothing with each dialog open`, async () => {
        const page = await openEditor({ width, height }, { bypassCSP: true });
        await openExample(page);
        await page.addScriptTag({ content: axeSource });
        for (const [what, open] of dialogs) {
            await open(page);
            await page.waitForFunction(() => document.querySelector('dialog[open]'));
            const results = await page.evaluate(() => self.axe.run(document));
            assert.deepEqual(results.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(' ')}`), [], what);
            await page.keyboard.press('Escape');
            await page.waitForFunction(() => !document.querySelector('dialog[open]'));
        }
        // The work kept, offered after a reload.
        await keptInBrowser(page);
        page.on('dialog', (dialog) => dialog.accept());
        await page.reload();
        await page.waitForSelector('body[data-ready="true"]');
        assert.equal(await page.isVisible('#restore'), true);
        await page.addScriptTag({ content: axeSource });
        const results = await page.evaluate(() => self.axe.run(document));
        assert.deepEqual(results.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(' ')}`), [], 'restore');
        await page.close();
    });
}

test('a long open shows its progress and can be cancelled; the animation open before stays', async () => {
    const page = await openEditor();
    await openExample(page);
    const before = await controlText(page);
    await slowWorker(page, { split: 5000 });
    await page.setInputFiles('#open-gif', { name: 'dot.gif', mimeType: 'image/gif',
                                            buffer: fs.readFileSync(path.join(sourceDir, 'tests', 'data', 'im-dot.gif')) });
    await page.waitForSelector('#progress:not([hidden])');
    assert.match(await page.textContent('#progress-text'), /^Opening dot\.gif \(0\.\d MB\)…$/);
    await page.click('#progress-cancel');
    await page.waitForFunction(() => /cancelled/.test(document.querySelector('#report').textContent));
    assert.equal(await reportText(page), 'Opening dot.gif was cancelled. The animation open before is as it was.');
    assert.equal(await page.isHidden('#progress'), true);
    assert.equal(await controlText(page), before);
    // The new worker holds the frames again: edits and downloads go on.
    await setField(page, 'Frame 3 delay', 30);
    await assertSameAsNative(page, 'after a cancelled open');
    assert.deepEqual(page.errors, []);
    await page.close();
});

test('Cancel clicked as the split\'s message comes in: the open is cancelled, and the new worker has the frames before', async () => {
    // Cancel is clicked in the same task as the split's message, just after
    // the page's handler: the worker that holds the new frames goes.
    const page = await openEditor(undefined, {}, () => {
        const set = Object.getOwnPropertyDescriptor(Worker.prototype, 'onmessage').set;
        Object.defineProperty(Worker.prototype, 'onmessage', {
            configurable: true,
            set(handler) {
                set.call(this, (event) => {
                    handler(event);
                    if (self.cancelAtSplit && event.data?.result?.files) {
                        self.cancelAtSplit = false;
                        queueMicrotask(() => document.getElementById('progress-cancel').click());
                    }
                });
            },
        });
    });
    await openExample(page);
    const before = await controlText(page);
    await page.evaluate(() => { self.cancelAtSplit = true; });
    await page.setInputFiles('#open-gif', { name: 'dot.gif', mimeType: 'image/gif',
                                            buffer: fs.readFileSync(path.join(sourceDir, 'tests', 'data', 'im-dot.gif')) });
    await page.waitForFunction(() => !self.cancelAtSplit);
    await page.evaluate(() => self.editorTest.idle());
    assert.equal(await reportText(page), 'Opening dot.gif was cancelled. The animation open before is as it was.');
    assert.equal(await controlText(page), before);
    await setField(page, 'Frame 3 delay', 30);
    await assertSameAsNative(page, 'after an open cancelled as its message came');
    assert.deepEqual(page.errors, []);
    await page.close();
});

test('a file gone before it is read is reported; the animation open before stays', async () => {
    const page = await openEditor();
    await openExample(page);
    const before = await controlText(page);
    const folder = tempFolder();
    const file = path.join(folder, 'gone.gif');
    fs.copyFileSync(path.join(sourceDir, 'tests', 'data', 'im-dot.gif'), file);
    await slowWorker(page, { split: 2000 });
    await page.setInputFiles('#open-gif', file);
    await page.waitForSelector('#progress:not([hidden])');
    fs.rmSync(folder, { recursive: true });
    await page.waitForFunction(() => /could not be read/.test(document.querySelector('#report').textContent),
                               null, { timeout: 20000 });
    assert.equal(await reportText(page), 'gone.gif could not be read: the file is gone or has changed since it was ' +
                                         'chosen. The animation open before is as it was.');
    assert.equal(await page.isHidden('#progress'), true);
    assert.equal(await controlText(page), before);
    await slowWorker(page, {});
    await setField(page, 'Frame 3 delay', 30);
    await assertSameAsNative(page, 'after a file that could not be read');
    assert.deepEqual(page.errors, []);
    await page.close();
});

test('a long open shows how far it has got, rising, and Cancel still stops it half way', async () => {
    const page = await openEditor();
    const gif = await thousandsOfFrames();
    // Each hundredth of the way takes the worker 50 ms longer: 5 s in all.
    await slowWorker(page, { progress: 50 });
    await page.evaluate(() => {
        const bar = document.getElementById('progress-bar');
        self.progressSeen = [];
        new MutationObserver(() => self.progressSeen.push([bar.value, bar.max]))
            .observe(bar, { attributes: true, attributeFilter: ['value'] });
    });
    assert.equal(await openFile(page, '#open-gif', gif, 'many.gif'), 'Assembled 1200 frames: no errors');
    const seen = await page.evaluate(() => self.progressSeen);
    assert.ok(seen.length > 20, `${seen.length} steps`);
    assert.ok(seen.every(([, max]) => max === 1000));
    const values = seen.map(([value]) => value);
    assert.deepEqual(values, [...values].sort((a, b) => a - b), 'the bar never goes back');
    assert.ok(values.at(-1) >= 990, `the last step at ${values.at(-1)} of 1000`);

    // Opened again and cancelled half way: the animation open before stays.
    const before = await controlText(page);
    await page.setInputFiles('#open-gif', { name: 'again.gif', mimeType: 'image/gif', buffer: gif });
    await page.waitForFunction(() => document.getElementById('progress-bar').value > 0);
    await page.click('#progress-cancel');
    await page.waitForFunction(() => /cancelled/.test(document.querySelector('#report').textContent));
    assert.equal(await reportText(page), 'Opening again.gif was cancelled. The animation open before is as it was.');
    assert.equal(await page.isHidden('#progress'), true);
    assert.equal(await controlText(page), before);
    await slowWorker(page, {});
    assert.equal(await setField(page, 'Frame 3 delay', 30), 'Assembled 1200 frames: no errors');
    assert.deepEqual(page.errors, []);
    await page.close();
});
