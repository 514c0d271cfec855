// Where the frame editor's long tasks go: opens a GIF in Debian's Chromium,
// makes the benchmark's five delay edits under a trace, and prints every task
// over 50 ms on the page's thread with the steps that filled it (script,
// style, layout with the number of layout objects it touched, GC).
//   node bench/editor-profile.mjs EDITOR_DIR NODE_MODULES GIF
// bench/editor.mjs times the goals; this says what to change to meet them.
import { createRequire } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [editorDir, nodeModules, gif] = process.argv.slice(2);
if (!gif) {
    console.error('usage: node bench/editor-profile.mjs EDITOR_DIR NODE_MODULES GIF');
    process.exit(2);
}
const { chromium } = createRequire(path.resolve(nodeModules, 'noop.js'))('playwright-core');

const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'],
});
const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
const after = (key, n) =>
    page.waitForFunction(([k, m]) => Number(document.body.dataset[k] || 0) >= m, [key, n], { timeout: 120000 });
await page.goto(pathToFileURL(path.join(editorDir, 'index.html')).href);
await page.waitForSelector('body[data-ready="true"]');

const cdp = await page.context().newCDPSession(page);
const events = [];
cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
async function traced(label, job) {
    events.length = 0;
    const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
    await cdp.send('Tracing.start', { categories: 'devtools.timeline,disabled-by-default-devtools.timeline,v8', transferMode: 'ReportEvents' });
    await job();
    // The storage write follows an edit by 300 ms.
    await page.waitForTimeout(600);
    await cdp.send('Tracing.end');
    await complete;
    const main = events.find((e) => e.name === 'thread_name' && e.args.name === 'CrRendererMain');
    const mine = events.filter((e) => e.pid === main.pid && e.tid === main.tid && e.ph === 'X' && e.dur);
    console.log(`== ${label}`);
    for (const task of mine.filter((e) => e.name === 'RunTask' && e.dur > 50000)) {
        const steps = mine.filter((e) => e !== task && e.ts >= task.ts && e.ts + e.dur <= task.ts + task.dur &&
                                         e.dur > 3000 && !e.name.startsWith('V8.GC_'));
        const words = steps.map((e) => {
            const data = e.args?.data;
            const where = data?.url ? ` ${data.functionName || ''}@${data.url.split('/').pop()}:${data.lineNumber}` : '';
            const objects = e.args?.beginData?.dirtyObjects !== undefined
                ? ` (${e.args.beginData.dirtyObjects} of ${e.args.beginData.totalObjects} objects)` : '';
            const elements = e.args?.elementCount ? ` (${e.args.elementCount} elements)` : '';
            return `${e.name}${where}${objects}${elements} ${(e.dur / 1000).toFixed(0)}`;
        });
        console.log(`task ${(task.dur / 1000).toFixed(0)} ms: ${words.join(', ')}`);
    }
}

await traced('open', async () => {
    await page.setInputFiles('#open-gif', gif);
    await after('reported', 1);
    await after('previewed', 2);
});
await traced('five edits', async () => {
    for (let k = 0; k < 5; ++k) {
        const input = page.getByLabel('Frame 2 delay', { exact: true });
        await input.fill(String(20 + k));
        await input.press('Tab');
        await after('previewed', 3 + k);
    }
});
await browser.close();
