// Times the npm package's API in Debian's Chromium: split and assemble of one
// GIF on the page's main thread (results copied, and lent as views) and
// through the worker entry, as a page served from a local address runs them.
//   node bench/browser_api.mjs PACKAGE_DIR NODE_MODULES GIF REPETITIONS
// Prints one line of JSON: for each of main, view and worker, the seconds of
// the first split and assembly in a fresh page (cold: the module's start, or
// the worker's, included) and the median of REPETITIONS more (steady).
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
const figures = {};
for (const where of ['main', 'view', 'worker']) {
    // A fresh page for each, so that the first call is cold.
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    figures[where] = await page.evaluate(async ([count, where]) => {
        const gif = await (await fetch('/input.gif')).arrayBuffer();
        const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
        let start = performance.now();
        const module = await import('/flipset.mjs');
        const api = where === 'worker' ? module.connect(new Worker('/worker.mjs', { type: 'module' })) : module;
        // The worker gets the split's files for the assembly handed over;
        // the GIF itself is split again and again, so it is copied each time.
        const assembleOptions = where === 'worker' ? { transfer: true } : where === 'view' ? { view: true } : undefined;
        const splitOptions = where === 'view' ? { view: true } : undefined;
        const round = async () => {
            const t0 = performance.now();
            const parts = await api.split(gif, splitOptions);
            const t1 = performance.now();
            if (parts.status !== 0)
                throw new Error(parts.text);
            const whole = await api.assemble(parts.control, parts.files, assembleOptions);
            const t2 = performance.now();
            if (whole.status !== 0)
                throw new Error(whole.text);
            return [t1 - t0, t2 - t1];
        };
        const [, coldAssemble] = await round();
        // The first split's clock started before the package was loaded.
        const cold = [performance.now() - start - coldAssemble, coldAssemble];
        const splits = [];
        const assembles = [];
        for (let i = 0; i < count; ++i) {
            const [s, a] = await round();
            splits.push(s);
            assembles.push(a);
        }
        api.close?.();
        return { coldSplit: cold[0] / 1000, coldAssemble: cold[1] / 1000,
                 split: median(splits) / 1000, assemble: median(assembles) / 1000 };
    }, [Number(repetitions), where]);
    await page.close();
}
console.log(JSON.stringify(figures));
await browser.close();
server.close();
