// Times the WebAssembly package's API in memory, in Node.js.
//   node bench/wasm_api.mjs PACKAGE_DIR GIF REPETITIONS main|view|worker
// Splits and assembles GIF: the first call of a fresh process (cold: the
// module's start, or the worker's, included), then REPETITIONS more (steady:
// their median). Prints one line of JSON: seconds cold and steady, the
// longest the event loop waited for its turn during the steady calls, and
// the process's peak resident memory. `view` is the main thread with results
// lent as views of the module's memory (view: true) instead of copies. On the main thread every call holds
// the event loop for its whole run; in a worker thread it should not.
//   node bench/wasm_api.mjs PACKAGE_DIR GIF 1 only-split
//   node bench/wasm_api.mjs PACKAGE_DIR GIF 1 only-assemble FOLDER
// Make one call alone (an assembly of the split in FOLDER), for measuring the
// peak memory of the process around it.
//   node bench/wasm_api.mjs PACKAGE_DIR FOLDER COUNT many [WORKERS]
// Splits COUNT GIFs (the folder's, again and again), all read first, with
// WORKERS worker threads (0: the main thread); prints files per second.
import fs from 'node:fs';
import path from 'node:path';
import { monitorEventLoopDelay } from 'node:perf_hooks';
import { pathToFileURL } from 'node:url';

const [packageDir, gifPath, repetitions = '5', where = 'main', extra] = process.argv.slice(2);
const flipset = await import(pathToFileURL(path.join(packageDir, 'flipset.mjs')).href);
const now = () => Number(process.hrtime.bigint()) / 1e9;

if (where === 'only-split') {
    const parts = await flipset.split(fs.readFileSync(gifPath));
    process.exit(parts.status);
}
if (where === 'only-assemble') {
    // The split's own files only: the folder holds the assemblies timed before too.
    const files = new Map(fs.readdirSync(extra).filter((name) => name.startsWith('_'))
                            .map((name) => [name, fs.readFileSync(path.join(extra, name))]));
    const whole = await flipset.assemble(files.get('_000_.ctr'), files);
    process.exit(whole.status);
}
if (where === 'many') {
    const names = fs.readdirSync(gifPath).filter((n) => n.endsWith('.gif')).sort();
    const inputs = Array.from({ length: Number(repetitions) },
                              (_, i) => new Uint8Array(fs.readFileSync(path.join(gifPath, names[i % names.length]))));
    const count = Number(extra ?? 2);
    const api = count === 0 ? flipset : await flipset.startWorkers(count);
    await api.version();  // started before the clock
    const start = now();
    const results = await Promise.all(inputs.map((gif) => api.split(gif)));
    const seconds = now() - start;
    if (results.some((r) => r.status !== 0))
        throw new Error('a split failed');
    api.close?.();
    console.log(JSON.stringify({ filesPerSecond: inputs.length / seconds }));
    process.exit(0);
}

const gif = new Uint8Array(fs.readFileSync(gifPath));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The worker is started inside the cold call's clock: a fresh process pays it.
let start = now();
const api = where === 'worker' ? await flipset.startWorkers(1) : flipset;
// Calls in a worker hand the split's files over for the assembly: they are
// the caller's own buffers, used once.
const over = where === 'worker' ? { transfer: true } : where === 'view' ? { view: true } : undefined;
// The GIF is split again and again: it is copied at each call, never handed over.
const splitOver = where === 'view' ? over : undefined;
let parts = await api.split(gif, splitOver);
const coldSplit = now() - start;
if (parts.status !== 0)
    throw new Error(parts.text);
start = now();
let whole = await api.assemble(parts.control, parts.files, over);
const coldAssemble = now() - start;
if (whole.status !== 0)
    throw new Error(whole.text);

// Between calls the loop turns once, as a server's would, so that a call
// that holds it shows in the delay of the timer below.
const turn = () => new Promise((resolve) => setImmediate(resolve));
const splits = [];
const assembles = [];
const delay = monitorEventLoopDelay({ resolution: 5 });
delay.enable();
// A timer that keeps the loop turning, as a server's would.
const tick = setInterval(() => {}, 5);
for (let i = -1; i < Number(repetitions); ++i) {
    // The first round warms up, outside the figures.
    if (i === 0) {
        splits.length = 0;
        assembles.length = 0;
        delay.reset();
    }
    start = now();
    parts = await api.split(gif, splitOver);
    splits.push(now() - start);
    if (parts.status !== 0)
        throw new Error(parts.text);
    await turn();
    start = now();
    whole = await api.assemble(parts.control, parts.files, over);
    assembles.push(now() - start);
    if (whole.status !== 0)
        throw new Error(whole.text);
    await turn();
}
clearInterval(tick);
delay.disable();
api.close?.();
console.log(JSON.stringify({
    coldSplit, coldAssemble, split: median(splits), assemble: median(assembles),
    blockedMs: delay.max / 1e6, blockedP99Ms: delay.percentile(99) / 1e6, peakKiB: process.resourceUsage().maxRSS,
}));
