// Times the npm package's API in Debian's Chromium: split and assemble of one
// GIF on the page's main thread and through the worker entry, as a page
// served from a local address would run them.
//   node bench/browser_api.mjs PACKAGE_DIR NODE_MODULES GIF REPETITIONS
// Prints the median seconds of: split and assemble on the main thread, split
// and assemble in the worker (with the results handed back to the page).
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import path from 'node:path';

const [packageDir, nodeModules, gifPath, repetitions = '3'] = process.argv.slice(2);
const { chromium } = createRequire(path.resolve(nodeModules, 'noop.js'))('playwright-core');

const server = http.createServer((request, response) => {
    const name = new URL(request.url, 'http://localhost').pathname.slice(1);
    const file = name === 'input.gif' ? gifPath : path.join(packageDir, path.basename(name));
    if (name === '' || !fs.existsSync(file)) {
        response.writeHead(name === '' ? 200 : 404, { 'content-type': 'text/html' });
        response.end(name === '' ? '<!doctype html><title>bench</title>' : '');
        return;
    }
    response.writeHead(200, { 'content-type': name.endsWith('.mjs') ? 'text/javascript' : 'image/gif' });
    fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'],
});
const page = await browser.newPage();
await page.goto(`http://127.0.0.1:${server.address().port}/`);
const times = await page.evaluate(async (count) => {
    const api = await import('/flipset.mjs');
    const gif = await (await fetch('/input.gif')).arrayBuffer();
    const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
    const measure = async (flipset) => {
        await flipset.version();  // the module starts before the clock
        const splits = [];
        const assembles = [];
        for (let i = 0; i < count; ++i) {
            let start = performance.now();
            const parts = await flipset.split(gif);
            splits.push((performance.now() - start) / 1000);
            if (parts.status !== 0)
                throw new Error(parts.text);
            start = performance.now();
            const whole = await flipset.assemble(parts.control, parts.files);
            assembles.push((performance.now() - start) / 1000);
            if (whole.status !== 0)
                throw new Error(whole.text);
        }
        return [median(splits), median(assembles)];
    };
    const main = await measure(api);
    const worker = new Worker('/worker.mjs', { type: 'module' });
    const inWorker = await measure(api.connect(worker));
    worker.terminate();
    return [...main, ...inWorker];
}, Number(repetitions));
console.log(times.map((t) => t.toFixed(4)).join(' '));
await browser.close();
server.close();
