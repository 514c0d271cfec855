// The package's recipes for pages, each built as the README says and run in
// Debian's Chromium under a Content-Security-Policy that allows WebAssembly
// and nothing else: a plain page loading the package's files, esbuild and
// Vite. Each page splits and assembles on its main thread and in the worker
// entry; the bytes are the native tool's, and the policy is never violated.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { fixtures, launchChromium, noErrors, packageDir, runNative, tempFolder } from './support.mjs';

const bundlers = process.env.FLIPSET_BUNDLERS;

// The policy the package's README gives: scripts and workers from the page's
// own origin, and WebAssembly compiled from bytes.
const policy = "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; " +
               "connect-src 'self'";

// What each page runs: the example on the main thread and in a worker, a
// worker whose script is missing, and a report of every policy violation.
const app = (workerLine) => `
import { split, assemble, connect } from 'flipset';
const violations = [];
document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
async function roundTrip(api) {
    const gif = await (await fetch('bounce.gif')).arrayBuffer();
    const parts = await api.split(gif);
    const whole = await api.assemble(parts.control, parts.files);
    return { text: whole.text, gif: [...whole.gif] };
}
async function main() {
    const main = await roundTrip({ split, assemble });
    const worker = ${workerLine};
    const api = connect(worker);
    const inWorker = await roundTrip(api);
    api.close();
    const missing = connect(new Worker('missing-worker.js', { type: 'module' }));
    const refused = await missing.split(new Uint8Array(8)).then(() => 'resolved', (e) => e.message);
    // Let a violation reported late arrive.
    await new Promise((resolve) => setTimeout(resolve, 100));
    return { main, inWorker, refused, violations };
}
main().then((result) => { window.flipsetResult = result; },
            (error) => { window.flipsetResult = { error: String(error && error.stack || error) }; });
`;

const page = (script) => '<!doctype html><meta charset="utf-8"><title>flipset</title>' +
                         `<script type="module" src="${script}"></script>`;

// Lays out a project that installed the package, with the example to fetch.
function project() {
    const folder = tempFolder();
    const installed = path.join(folder, 'node_modules', 'flipset');
    fs.mkdirSync(installed, { recursive: true });
    for (const name of fs.readdirSync(packageDir))
        fs.copyFileSync(path.join(packageDir, name), path.join(installed, name));
    fs.copyFileSync(fixtures[0], path.join(folder, 'bounce.gif'));
    return folder;
}

const recipes = [
    ['a plain page', async (folder) => {
        // No bundler: the page loads the package's files as they are installed.
        fs.writeFileSync(path.join(folder, 'main.js'), app(
            "new Worker(new URL('./node_modules/flipset/worker.mjs', import.meta.url), { type: 'module' })")
            .replace("from 'flipset'", "from './node_modules/flipset/flipset.mjs'"));
        fs.writeFileSync(path.join(folder, 'index.html'), page('main.js'));
        return folder;
    }],
    ['esbuild', async (folder) => {
        // The worker entry is an entry point of its own, next to the page's.
        fs.writeFileSync(path.join(folder, 'main.js'),
                         app("new Worker(new URL('./worker.js', import.meta.url), { type: 'module' })"));
        const out = path.join(folder, 'dist');
        const built = spawnSync(path.join(bundlers, '.bin', 'esbuild'),
                                ['main.js', 'worker=flipset/worker.mjs', '--bundle', '--format=esm',
                                 `--outdir=${out}`, '--log-level=warning'],
                                { cwd: folder, encoding: 'utf8' });
        assert.equal(built.status, 0, built.stderr);
        fs.writeFileSync(path.join(out, 'index.html'), page('main.js'));
        fs.copyFileSync(fixtures[0], path.join(out, 'bounce.gif'));
        return out;
    }],
    ['Vite', async (folder) => {
        // Vite bundles the worker entry from its ?worker import, as an ES module.
        fs.writeFileSync(path.join(folder, 'main.js'),
                         "import FlipsetWorker from 'flipset/worker.mjs?worker';\n" +
                         app('new FlipsetWorker()'));
        fs.writeFileSync(path.join(folder, 'index.html'), page('/main.js'));
        const { build } = await import(path.join(bundlers, 'vite', 'dist', 'node', 'index.js'));
        await build({ root: folder, logLevel: 'error', configFile: false, base: './',
                      worker: { format: 'es' }, build: { outDir: 'dist', emptyOutDir: true } });
        const out = path.join(folder, 'dist');
        fs.copyFileSync(fixtures[0], path.join(out, 'bounce.gif'));
        return out;
    }],
];

let browser;
const servers = [];
before(async () => {
    browser = await launchChromium();
});
after(async () => {
    await browser?.close();
    for (const server of servers)
        server.close();
});

// Serves a folder with the policy; a missing file is a 404.
async function serve(folder) {
    const types = { '.js': 'text/javascript', '.mjs': 'text/javascript', '.html': 'text/html',
                    '.gif': 'image/gif' };
    const server = http.createServer((request, response) => {
        const name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname).slice(1) || 'index.html';
        const file = path.join(folder, name);
        if (!file.startsWith(folder) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, { 'content-type': types[path.extname(name)] ?? 'application/octet-stream',
                                  'content-security-policy': policy });
        response.end(fs.readFileSync(file));
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    servers.push(server);
    return `http://127.0.0.1:${server.address().port}/`;
}

async function runPage(url) {
    const tab = await browser.newPage();
    const console = [];
    tab.on('console', (message) => console.push(message.text()));
    await tab.goto(url);
    await tab.waitForFunction(() => window.flipsetResult !== undefined, null, { timeout: 120_000 });
    const result = await tab.evaluate(() => window.flipsetResult);
    await tab.close();
    return { result, console };
}

const expected = (() => {
    const folder = tempFolder();
    try {
        runNative([fixtures[0]], folder);
        runNative(['_000_.ctr', 'again.gif'], folder);
        return [...fs.readFileSync(path.join(folder, 'again.gif'))];
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
})();

for (const [name, make] of recipes) {
    test(`${name}: the package runs on the page and in its worker, within the policy`, async (t) => {
        if (!bundlers || !fs.existsSync(bundlers)) {
            t.skip('esbuild and Vite are not installed (FLIPSET_BUNDLERS)');
            return;
        }
        const folder = project();
        try {
            const url = await serve(await make(folder));
            const { result, console } = await runPage(url);
            assert.equal(result.error, undefined, result.error);
            assert.equal(result.main.text, noErrors, name);
            assert.deepEqual(result.main.gif, expected, name);
            assert.equal(result.inWorker.text, noErrors, name);
            assert.deepEqual(result.inWorker.gif, expected, name);
            assert.match(result.refused, /flipset: the worker failed/, name);
            assert.deepEqual(result.violations, [], name);
            assert.deepEqual(console.filter((line) => /Content Security Policy|Refused/i.test(line)), [], name);
        } finally {
            fs.rmSync(folder, { recursive: true, force: true });
        }
    });
}

test('the check sees a violation where there is one', async () => {
    // The same page and policy, with a fetch of a data: URL (what the module
    // did before compiling its bytes itself): the violation is seen.
    const folder = project();
    try {
        fs.writeFileSync(path.join(folder, 'main.js'),
                         "const seen = [];\n" +
                         "document.addEventListener('securitypolicyviolation', (e) => seen.push(e.violatedDirective));\n" +
                         "fetch('data:application/octet-stream;base64,AAAA').catch(() => {})\n" +
                         "    .then(() => new Promise((r) => setTimeout(r, 100)))\n" +
                         "    .then(() => { window.flipsetResult = { violations: seen }; });\n");
        fs.writeFileSync(path.join(folder, 'index.html'), page('main.js'));
        const { result, console } = await runPage(await serve(folder));
        assert.deepEqual(result.violations, ['connect-src']);
        assert.ok(console.some((line) => /Content Security Policy/.test(line)), console.join('\n'));
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
});
