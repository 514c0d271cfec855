// The package in a real browser (Debian's Chromium, headless, through
// Playwright), served from a local address as a page would load it: a control
// file cannot make it prompt or reach anything but the caller's files, and the
// worker entry runs the API off the page's main thread with the same bytes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import {
    fixtures, launchChromium, noErrors, packageDir, report, runNative, tempFolder,
} from './support.mjs';

const editorPage = pathToFileURL(path.join(process.env.FLIPSET_EDITOR, 'index.html')).href;

const types = { '.mjs': 'text/javascript', '.gif': 'image/gif', '.html': 'text/html' };
let server;
let origin;
let browser;

before(async () => {
    // The package's own files, and the example; nothing else.
    server = http.createServer((request, response) => {
        const name = new URL(request.url, 'http://localhost').pathname.slice(1) || 'index.html';
        const file = name === 'bounce.gif' ? fixtures[0]
                   : name === 'index.html' ? null : path.join(packageDir, path.basename(name));
        if (file !== null && !fs.existsSync(file)) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, { 'content-type': types[path.extname(name)] ?? 'text/plain' });
        response.end(file === null ? '<!doctype html><title>flipset</title>' : fs.readFileSync(file));
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    origin = `http://127.0.0.1:${server.address().port}`;
    browser = await launchChromium();
});

after(async () => {
    await browser?.close();
    server?.close();
});

async function openPage(url) {
    const page = await browser.newPage();
    page.dialogs = [];
    page.on('dialog', async (dialog) => {
        page.dialogs.push(dialog.message());
        await dialog.dismiss();
    });
    await page.goto(url);
    return page;
}

const deviceControls = [
    ['/dev/tty 0 0 -1 -1 0\n', 1, 5],
    ['/dev/stdin 0 0 -1 -1 0\n', 1, 5],
    ['/proc/self/fd/0 0 0 -1 -1 0\n', 1, 5],
    ['_000_.gif 0 0 -1 -1 0\n/dev/tty 0 0 0 0 0 5 -1\n', 3, 10],
    ['_000_.gif 0 0 -1 -1 0\n/tmp 0 0 0 0 0 5 -1\n', 3, 10],
];

test('names of devices and of the module\'s own files give reports, never a prompt', async () => {
    const page = await openPage(`${origin}/`);
    const results = await page.evaluate(async (controls) => {
        const api = await import('/flipset.mjs');
        const parts = await api.split(await (await fetch('/bounce.gif')).arrayBuffer());
        const texts = [];
        for (const control of controls)
            texts.push((await api.assemble(control, parts.files)).text);
        return texts;
    }, deviceControls.map(([c]) => c));
    assert.deepEqual(page.dialogs, []);
    assert.deepEqual(results, deviceControls.map(([, line, code]) =>
        report(line, code, "can't open input file")));
    await page.close();
});

test('the editor\'s control text naming devices gives reports, never a prompt', async () => {
    const page = await openPage(editorPage);
    await page.waitForSelector('body[data-ready="true"]');
    const reported = () => page.evaluate(() => Number(document.body.dataset.reported || 0));
    const reportAfter = async (action) => {
        const before = await reported();
        await action();
        await page.waitForFunction((n) => Number(document.body.dataset.reported || 0) > n, before);
        return (await page.textContent('#report')).trim();
    };
    await reportAfter(() => page.click('#open-example'));
    for (const [control, line, code] of deviceControls) {
        const text = await reportAfter(() => page.fill('#control', control));
        assert.ok(text.includes(`error in line ${line} (${code})  can't open input file`),
                  `${control}: ${text}`);
    }
    assert.deepEqual(page.dialogs, []);
    await page.close();
});

test('the worker entry gives the same bytes as the native tool, off the main thread', async () => {
    const page = await openPage(`${origin}/`);
    const result = await page.evaluate(async () => {
        const { connect } = await import('/flipset.mjs');
        const worker = new Worker('/worker.mjs', { type: 'module' });
        const api = connect(worker);
        const gif = await (await fetch('/bounce.gif')).arrayBuffer();
        const parts = await api.split(gif);
        const slower = structuredClone(parts.animation);
        for (const frame of slower.frames)
            frame.delay *= 2;
        const whole = await api.assemble(slower, parts.files);
        const control = await api.format(slower);
        // A wrong argument is refused in the worker and arrives as a TypeError.
        const refused = await api.split('not bytes').then(() => 'resolved', (e) => e.name);
        worker.terminate();
        return { text: whole.text, gif: [...whole.gif], control, loopCount: parts.loopCount,
                 files: Object.fromEntries([...parts.files].map(([n, b]) => [n, [...b]])), refused };
    });
    assert.equal(result.text, noErrors);
    assert.equal(result.loopCount, 0);
    assert.equal(result.refused, 'TypeError');
    const folder = tempFolder();
    try {
        for (const [name, bytes] of Object.entries(result.files))
            fs.writeFileSync(path.join(folder, name), Buffer.from(bytes));
        fs.writeFileSync(path.join(folder, 'slower.ctr'), result.control);
        assert.equal(runNative(['slower.ctr', 'out.gif'], folder).out, noErrors);
        assert.deepEqual(Buffer.from(result.gif), fs.readFileSync(path.join(folder, 'out.gif')));
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
    await page.close();
});
