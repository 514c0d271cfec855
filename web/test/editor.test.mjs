// The frame editor in a real browser (Debian's Chromium, headless, driven by
// Playwright), opened from the disk. Every animation it makes is compared
// with what the native command line makes of the same control file.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { folderContents, runNative, sourceDir, tempFolder } from './support.mjs';

const editorDir = process.env.FLIPSET_EDITOR;
const require = createRequire(path.join(process.env.FLIPSET_NODE_MODULES, 'noop.js'));
const { chromium } = require('playwright-core');
const chromiumPath = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((p) => fs.existsSync(p));

const pageUrl = pathToFileURL(path.join(editorDir, 'index.html')).href;
const example = path.join(sourceDir, 'examples', 'bounce.gif');
const requests = [];
let browser;

before(async () => {
    assert.ok(chromiumPath, 'Chromium is missing: apt-get install chromium (scripts/test-deps.sh)');
    browser = await chromium.launch({
        executablePath: chromiumPath,
        // Root may run the tests; the machine has no network and no GPU.
        args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
               '--disable-component-update', '--disable-sync', '--no-first-run'],
    });
});

after(async () => {
    await browser?.close();
    // Nothing but the page's own files, and the objects it makes in memory.
    const editorUrl = pathToFileURL(editorDir).href;
    const foreign = requests.filter((url) => !url.startsWith(`${editorUrl}/`) &&
                                             !url.startsWith('blob:') && !url.startsWith('data:'));
    assert.deepEqual(foreign, [], 'requests other than the page\'s own files');
});

async function openEditor(viewport = { width: 1100, height: 900 }) {
    const page = await browser.newPage({ viewport, acceptDownloads: true });
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    page.on('request', (request) => requests.push(request.url()));
    await page.goto(pageUrl);
    await page.waitForSelector('body[data-ready="true"]');
    page.errors = errors;
    return page;
}

// Waits for the next assembly after `action`, and returns the report shown.
async function assembledAfter(page, action) {
    const before = Number(await page.evaluate(() => document.body.dataset.assembled || 0));
    await action();
    await page.waitForFunction((n) => Number(document.body.dataset.assembled || 0) > n, before);
    return (await page.textContent('#report')).trim();
}

async function openExample(page) {
    const report = await assembledAfter(page, () => page.click('#open-example'));
    assert.equal(report, 'Assembled: no errors');
}

async function setField(page, label, value) {
    return assembledAfter(page, async () => {
        const input = page.getByLabel(label, { exact: true });
        await input.fill(String(value));
        await input.press('Tab');
    });
}

async function downloadGif(page) {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-gif')]);
    return fs.readFileSync(await download.path());
}

// What the native tool makes of this control file over the example's frames.
function nativeAnimation(control) {
    const folder = tempFolder();
    try {
        runNative([example], folder);
        fs.writeFileSync(path.join(folder, 'edited.ctr'), control);
        const run = runNative(['edited.ctr', 'out.gif'], folder);
        assert.equal(run.out, '\nno errors\n');
        return fs.readFileSync(path.join(folder, 'out.gif'));
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
}

test('the README\'s four edits through the table give examples/bounce-edited.gif', async () => {
    const page = await openEditor();
    await openExample(page);
    await setField(page, 'loopcount', 3);
    await setField(page, 'Frame 2 transpar', 5);
    await setField(page, 'Frame 5 delay', 40);
    await setField(page, 'Frame 6 posy', 0);
    assert.equal(await page.inputValue('#control'),
                 fs.readFileSync(path.join(sourceDir, 'examples', 'bounce-edited.ctr'), 'utf8'));
    assert.deepEqual(await downloadGif(page),
                     fs.readFileSync(path.join(sourceDir, 'examples', 'bounce-edited.gif')));
    assert.deepEqual(page.errors, []);
    // The README's picture of the editor, when asked for.
    if (process.env.FLIPSET_SCREENSHOT)
        await page.screenshot({ path: process.env.FLIPSET_SCREENSHOT, fullPage: true });
    await page.close();
});

test('the same edits typed into the control file, which the table follows', async () => {
    const page = await openEditor();
    await openExample(page);
    const edited = fs.readFileSync(path.join(sourceDir, 'examples', 'bounce-edited.ctr'), 'utf8');
    const report = await assembledAfter(page, () => page.getByRole('textbox', { name: 'Control file' }).fill(edited));
    assert.equal(report, 'Assembled: no errors');
    assert.equal(await page.getByLabel('Frame 5 delay', { exact: true }).inputValue(), '40');
    assert.equal(await page.getByLabel('loopcount', { exact: true }).inputValue(), '3');
    assert.deepEqual(await downloadGif(page),
                     fs.readFileSync(path.join(sourceDir, 'examples', 'bounce-edited.gif')));
    await page.close();
});

test('frame operations give what the command line gives for the same control file', async () => {
    const page = await openEditor();
    await openExample(page);
    const operations = [
        ['move frame 3 up', () => page.getByLabel('Move frame 3 up').click()],
        ['move frame 1 down', () => page.getByLabel('Move frame 1 down').click()],
        // The page's own drag and drop events, as a browser sends them for a
        // drag with the mouse.
        ['drag frame 2 onto frame 5', async () => {
            const rows = page.locator('#frames tbody tr');
            const dataTransfer = await page.evaluateHandle(() => new DataTransfer());
            await rows.nth(1).dispatchEvent('dragstart', { dataTransfer });
            await rows.nth(4).dispatchEvent('dragover', { dataTransfer });
            await rows.nth(4).dispatchEvent('drop', { dataTransfer });
        }],
        ['delete frame 4', () => page.getByLabel('Delete frame 4').click()],
        ['duplicate frame 2', () => page.getByLabel('Duplicate frame 2').click()],
        ['reverse', () => page.click('#reverse')],
        ['delay of selected frames', async () => {
            await page.getByLabel('Select frame 2').check();
            await page.getByLabel('Select frame 3').check();
            await page.fill('#delay-value', '25');
            await page.click('#delay-selected');
        }],
        ['delay of all frames', async () => {
            await page.fill('#delay-value', '12');
            await page.click('#delay-all');
        }],
        ['speed factor 3', async () => {
            await page.fill('#speed-value', '3');
            await page.click('#speed-apply');
        }],
    ];
    let previous = await page.inputValue('#control');
    for (const [name, operation] of operations) {
        const report = await assembledAfter(page, operation).catch((error) => {
            throw new Error(`${name}: ${error.message}`);
        });
        assert.equal(report, 'Assembled: no errors', name);
        const control = await page.inputValue('#control');
        assert.notEqual(control, previous, `${name} changed nothing`);
        previous = control;
        assert.deepEqual(await downloadGif(page), nativeAnimation(control), name);
    }
    // After the speed change every delay is a third of 12.
    const frames = previous.split('\n').filter((line) => /^_\d{3}_\.gif/.test(line)).slice(1);
    assert.deepEqual(frames.map((line) => line.split(/\s+/)[6]), Array(9).fill('4'));
    assert.equal(await page.locator('#frames tbody tr').count(), 9);
    await page.close();
});

test('"Download frames" gives a zip that the command line assembles to the same GIF', async () => {
    const page = await openEditor();
    await openExample(page);
    await setField(page, 'Frame 3 delay', 77);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-frames')]);
    const { unzipSync } = require('fflate');
    const entries = unzipSync(new Uint8Array(fs.readFileSync(await download.path())));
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

test('a damaged GIF and a broken control file show their reports; the page keeps working', async () => {
    const page = await openEditor();
    const bytes = fs.readFileSync(example);
    await page.setInputFiles('#open-gif', {
        name: 'cut.gif', mimeType: 'image/gif', buffer: bytes.subarray(0, bytes.length - 30),
    });
    await page.waitForFunction(() => document.querySelector('#report').textContent.includes('Split'));
    assert.match(await page.textContent('#report'), /error in line 1 \(26\)  unexpected end of input file/);
    // The frames written before the failure are there, as the command line keeps them.
    assert.ok(await page.locator('#frames tbody tr').count() >= 1);

    await openExample(page);
    const control = await page.inputValue('#control');
    const broken = control.replace(/^(_004_\.gif\s+\d+)/m, '$1 +1');
    const report = await assembledAfter(page, () => page.getByRole('textbox', { name: 'Control file' }).fill(broken));
    assert.match(report, /error in line 7 \(31\)  error reading number/);
    assert.equal(await page.isDisabled('#download-gif'), true);
    const fixed = await assembledAfter(page, () => page.getByRole('textbox', { name: 'Control file' }).fill(control));
    assert.equal(fixed, 'Assembled: no errors');
    assert.deepEqual(page.errors, []);
    await page.close();
});

test('usable with the keyboard alone, and at 360 pixels wide', async () => {
    const page = await openEditor({ width: 360, height: 740 });
    // Tab to "Open the example" and press Enter.
    for (let i = 0; i < 10; ++i) {
        await page.keyboard.press('Tab');
        if (await page.evaluate(() => document.activeElement.id) === 'open-example')
            break;
    }
    const report = await assembledAfter(page, () => page.keyboard.press('Enter'));
    assert.equal(report, 'Assembled: no errors');
    const focused = page.getByLabel('Frame 2 delay', { exact: true });
    await focused.focus();
    await page.keyboard.press('Control+A');
    await page.keyboard.type('33');
    await assembledAfter(page, () => page.keyboard.press('Tab'));
    assert.match(await page.inputValue('#control'), /^_002_\.gif(\s+-?\d+){5}\s+33\s/m);
    // The page itself never scrolls sideways; the frame table does, in its own box.
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `the page is ${overflow} pixels too wide`);
    if (process.env.FLIPSET_SCREENSHOT)
        await page.screenshot({ path: process.env.FLIPSET_SCREENSHOT.replace(/\.png$/, '-360.png') });
    await page.close();
});

