// Times the frame editor in Debian's Chromium: the first view from the disk,
// opening a GIF (split and first assembly), and an edit to the updated
// animation (which includes the page's 120 ms wait for more typing).
//   node bench/editor.mjs EDITOR_DIR NODE_MODULES GIF...
import { createRequire } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [editorDir, nodeModules, ...gifs] = process.argv.slice(2);
const { chromium } = createRequire(path.resolve(nodeModules, 'noop.js'))('playwright-core');
const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'],
});
const assembled = (page, n) =>
    page.waitForFunction((k) => Number(document.body.dataset.assembled || 0) >= k, n,
                         { timeout: 60000 });
for (const gif of gifs) {
    const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
    let start = Date.now();
    await page.goto(pathToFileURL(path.join(editorDir, 'index.html')).href);
    await page.waitForSelector('body[data-ready="true"]');
    const firstView = Date.now() - start;
    start = Date.now();
    await page.setInputFiles('#open-gif', gif);
    await assembled(page, 1);
    const opened = Date.now() - start;
    const input = page.getByLabel('Frame 2 delay', { exact: true });
    await input.fill('55');
    start = Date.now();
    await input.press('Tab');
    await assembled(page, 2);
    console.log(`${path.basename(gif)}: first view ${firstView} ms, open ${opened} ms, ` +
                `edit to animation ${Date.now() - start} ms`);
    await page.close();
}
await browser.close();
