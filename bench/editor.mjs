// Times the frame editor in Debian's Chromium against its goals (on an idle
// machine; the load is printed with the figures):
//   - 300 frames / 20 MB: open to the first preview in 0.6 s at most, to the
//     list in 1 s; an edit to the new preview in 100 ms;
//   - 5,000 frames: open to the list in 2 s; an edit to the preview in 200 ms;
//   - no task on the page's thread over 100 ms.
//   node bench/editor.mjs EDITOR_DIR NODE_MODULES [GIF...]
// Without GIFs it writes the workloads itself: 300 frames of noise that come
// to 20 MB, 998 small frames, and 5,000 small frames.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [editorDir, nodeModules, ...given] = process.argv.slice(2);
const { chromium } = createRequire(path.resolve(nodeModules, 'noop.js'))('playwright-core');

// Image data that an LZW decoder reads as one literal per pixel: 9-bit codes,
// with a clear code before the table would need 10 bits.
function literalImageData(pixels) {
    const bytes = [];
    let buffer = 0;
    let bits = 0;
    const put = (code) => {
        buffer |= code << bits;
        bits += 9;
        while (bits >= 8) {
            bytes.push(buffer & 255);
            buffer >>>= 8;
            bits -= 8;
        }
    };
    put(256);
    pixels.forEach((p, i) => {
        if (i > 0 && i % 250 === 0)
            put(256);
        put(p);
    });
    put(257);
    if (bits > 0)
        bytes.push(buffer & 255);
    const out = [8];
    for (let at = 0; at < bytes.length; at += 255) {
        const block = bytes.slice(at, at + 255);
        out.push(block.length, ...block);
    }
    out.push(0);
    return Buffer.from(out);
}

// An animation of `count` frames of width x height noise, each with a colour
// table of its own, the same bytes on every run.
function workload(file, count, width, height) {
    let seed = 12345;
    const random = () => {
        seed = (seed * 1103515245 + 12345) >>> 0;
        return seed >>> 16;
    };
    const distinct = [];
    for (let k = 0; k < 8; ++k) {
        const table = Buffer.from(Array.from({ length: 768 }, () => random() & 255));
        const data = literalImageData(Array.from({ length: width * height }, () => random() & 255));
        distinct.push({ table, data });
    }
    const parts = [Buffer.from('GIF89a')];
    const screen = Buffer.alloc(7);
    screen.writeUInt16LE(width + 32, 0);
    screen.writeUInt16LE(height + 16, 2);
    screen[4] = 0xf7;
    parts.push(screen, distinct[0].table, Buffer.from('\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00', 'latin1'));
    for (let n = 0; n < count; ++n) {
        const { table, data } = distinct[n % distinct.length];
        const control = Buffer.from([0x21, 0xf9, 4, 1 << 2, 4 + (n % 7), 0, 0, 0]);
        const descriptor = Buffer.alloc(10);
        descriptor[0] = 0x2c;
        descriptor.writeUInt16LE((n * 5) % 32, 1);
        descriptor.writeUInt16LE((n * 3) % 16, 3);
        descriptor.writeUInt16LE(width, 5);
        descriptor.writeUInt16LE(height, 7);
        descriptor[9] = 0x87;
        parts.push(control, descriptor, table, data);
    }
    parts.push(Buffer.from([0x3b]));
    fs.writeFileSync(file, Buffer.concat(parts));
    return file;
}

let folder = null;
let gifs = given;
if (!gifs.length) {
    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'flipset-editor-bench-'));
    gifs = [workload(path.join(folder, '300-frames.gif'), 300, 256, 228),
            workload(path.join(folder, '998-frames.gif'), 998, 64, 48),
            workload(path.join(folder, '5000-frames.gif'), 5000, 32, 24)];
}

// The figures mean little on a busy machine: the load goes with them.
console.log(`load average ${os.loadavg().map((l) => l.toFixed(2)).join(' ')} on ${os.cpus().length} cores`);
const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'],
});

// Counts of what the page has done, which the timings wait for.
const after = (page, key, n) =>
    page.waitForFunction(([k, m]) => Number(document.body.dataset[k] || 0) >= m, [key, n], { timeout: 120000 });

for (const gif of gifs) {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    // Every task over 50 ms on the page's thread, as Chromium reports them.
    // And the page's own clock: from the event that starts an open (the file
    // chosen) or an edit (the key that commits it) to the first frame the
    // browser draws after what is timed is on the page. Timed from here, an
    // edit also counted Playwright's way to the page and its polling: 25 to
    // 70 ms more, which no person at the keyboard waits for.
    await page.addInitScript(() => {
        self.longTasks = [];
        new PerformanceObserver((list) => {
            for (const entry of list.getEntries())
                self.longTasks.push(entry.duration);
        }).observe({ entryTypes: ['longtask'] });
        const drawnAt = (record) => requestAnimationFrame(() => record(performance.now()));
        self.openAt = 0;
        addEventListener('change', (event) => {
            if (event.target.id === 'open-gif')
                self.openAt = event.timeStamp;
        }, true);
        self.keyAt = 0;
        addEventListener('keydown', (event) => { self.keyAt = event.timeStamp; }, true);
        self.shownAt = [];
        self.listAt = 0;
        self.reportedAt = 0;
        addEventListener('DOMContentLoaded', () => {
            new MutationObserver(() => {
                const n = Number(document.body.dataset.previewed || 0);
                drawnAt((t) => { self.shownAt[n] = t; });
            }).observe(document.body, { attributeFilter: ['data-previewed'] });
            new MutationObserver(() => {
                if (!self.reportedAt && document.body.dataset.reported)
                    drawnAt((t) => { self.reportedAt ||= t; });
            }).observe(document.body, { attributeFilter: ['data-reported'] });
            // The list: its first rows.
            new MutationObserver(() => {
                if (!self.listAt && document.querySelector('#frame-rows .row'))
                    drawnAt((t) => { self.listAt ||= t; });
            }).observe(document.getElementById('frame-rows'), { childList: true, subtree: true });
        });
    });
    let start = Date.now();
    await page.goto(pathToFileURL(path.join(editorDir, 'index.html')).href);
    await page.waitForSelector('body[data-ready="true"]');
    const firstView = Date.now() - start;

    // The GIF as opened plays first; then the animation assembled from its
    // split, with the list and the control text, takes its place.
    await page.setInputFiles('#open-gif', gif);
    // The first preview, or the report of a GIF refused.
    await page.waitForFunction(() => Number(document.body.dataset.previewed || 0) >= 1 ||
                                      Number(document.body.dataset.reported || 0) >= 1, null, { timeout: 120000 });
    await after(page, 'reported', 1);
    const report = (await page.textContent('#report')).trim();
    if (!/no errors$/.test(report)) {
        console.log(`${path.basename(gif)}: not opened: ${report.split('\n')[0]}`);
        await page.close();
        continue;
    }
    await after(page, 'previewed', 2);
    await page.waitForFunction(() => self.shownAt[1] && self.shownAt[2] && self.listAt && self.reportedAt);
    const [opened, listed, reported, assembled] = (await page.evaluate(() =>
        [self.shownAt[1], self.listAt, self.reportedAt, self.shownAt[2]].map((t) => t - self.openAt))).map(Math.round);

    const edits = [];
    for (let k = 0; k < 5; ++k) {
        const input = page.getByLabel('Frame 2 delay', { exact: true });
        await input.fill(String(20 + k));
        await input.press('Tab');
        await after(page, 'previewed', 3 + k);
        const n = 3 + k;
        await page.waitForFunction((m) => self.shownAt[m] !== undefined, n);
        edits.push(Math.round(await page.evaluate((m) => self.shownAt[m] - self.keyAt, n)));
    }
    edits.sort((a, b) => a - b);
    const { tasks, nodes } = await page.evaluate(() => ({
        tasks: Math.round(Math.max(0, ...self.longTasks)),
        nodes: document.getElementsByTagName('*').length,
    }));
    const frames = await page.locator('#frame-rows .row').count();
    const size = (fs.statSync(gif).size / 1e6).toFixed(1);
    const count = Number((await page.textContent('#file-name')).match(/(\d+) frames/)[1]);
    const goal = (value, most) => (most ? `${value} ms (${value <= most ? 'goal met' : 'goal missed'}: ${most} ms)`
                                        : `${value} ms`);
    const big = count > 998;
    console.log(`${path.basename(gif)} (${count} frames, ${size} MB): first view ${firstView} ms, open to first preview ` +
                `${goal(opened, count === 300 ? 600 : 0)}, to the list ${goal(listed, big ? 2000 : count === 300 ? 1000 : 0)}, ` +
                `to the report ${reported} ms, to the assembled animation ${assembled} ms, edit to new preview ` +
                `${goal(edits[2], big ? 200 : 100)} (median of 5, most ${edits[4]}), longest task ${goal(tasks, 100)}, ` +
                `${nodes} elements (${frames} rows drawn)`);
    await page.close();
}
await browser.close();
if (folder)
    fs.rmSync(folder, { recursive: true, force: true });
