// Times the WebAssembly package's API in memory: split and assemble of one GIF.
//   node bench/wasm_api.mjs PACKAGE_DIR GIF REPETITIONS
// Prints the median seconds of split and of assemble, excluding file reading
// and the module's one-time start.
//   node bench/wasm_api.mjs PACKAGE_DIR GIF 1 only-split
//   node bench/wasm_api.mjs PACKAGE_DIR GIF 1 only-assemble FOLDER
// Make one call alone (an assembly of the split in FOLDER), for measuring the
// peak memory of the process around it.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [packageDir, gifPath, repetitions = '5', only, folder] = process.argv.slice(2);
const flipset = await import(pathToFileURL(path.join(packageDir, 'flipset.mjs')).href);
if (only === 'only-split') {
    const parts = await flipset.split(fs.readFileSync(gifPath));
    process.exit(parts.status);
}
if (only === 'only-assemble') {
    const files = new Map(fs.readdirSync(folder).map((name) => [name, fs.readFileSync(path.join(folder, name))]));
    const whole = await flipset.assemble(files.get('_000_.ctr'), files);
    process.exit(whole.status);
}
const gif = new Uint8Array(fs.readFileSync(gifPath));
await flipset.version();  // the module starts once, before the clock

function median(values) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
}

const splits = [];
const assembles = [];
for (let i = 0; i < Number(repetitions); ++i) {
    let start = process.hrtime.bigint();
    const parts = await flipset.split(gif);
    splits.push(Number(process.hrtime.bigint() - start) / 1e9);
    if (parts.status !== 0)
        throw new Error(parts.text);
    start = process.hrtime.bigint();
    const whole = await flipset.assemble(parts.control, parts.files);
    assembles.push(Number(process.hrtime.bigint() - start) / 1e9);
    if (whole.status !== 0)
        throw new Error(whole.text);
}
console.log(median(splits).toFixed(4), median(assembles).toFixed(4));
