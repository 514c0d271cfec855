// Shared by the Node.js tests: where things are, and the native tool to compare with.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

export const packageDir = process.env.FLIPSET_PACKAGE;
export const nativeBinary = process.env.FLIPSET_NATIVE;
export const sourceDir = process.env.FLIPSET_SOURCE_DIR;
if (!packageDir || !nativeBinary || !sourceDir)
    throw new Error('run through CTest: FLIPSET_PACKAGE, FLIPSET_NATIVE and FLIPSET_SOURCE_DIR are needed');
if (!fs.existsSync(nativeBinary))
    throw new Error(`${nativeBinary} is missing: build the native tool first (cmake --workflow --preset default)`);

export const cli = path.join(packageDir, 'cli.mjs');

// The GIFs made by real encoders, and the bundled example.
export const fixtures = [
    'examples/bounce.gif', 'tests/data/gifsicle.gif', 'tests/data/im-bar.gif',
    'tests/data/im-dot.gif', 'tests/data/im-gradient.gif', 'tests/data/pillow.gif',
].map((name) => path.join(sourceDir, name));

export function tempFolder() {
    return fs.mkdtempSync(path.join(os.tmpdir(), 'flipset-node-'));
}

// Runs a command in `cwd`; returns its status and standard output as bytes.
export function run(command, args, cwd) {
    const result = spawnSync(command, args, { cwd, encoding: 'buffer' });
    return { status: result.status, out: result.stdout.toString('latin1') };
}

export function runNative(args, cwd) {
    return run(nativeBinary, args, cwd);
}

export function runCli(args, cwd) {
    return run(process.execPath, [cli, ...args], cwd);
}

// Every file in a folder, by name, sorted.
export function folderContents(folder) {
    const contents = new Map();
    for (const name of fs.readdirSync(folder).sort())
        contents.set(name, fs.readFileSync(path.join(folder, name)));
    return contents;
}

export function report(line, code, message) {
    return `\nerror in line ${line} (${code})  ${message}\n`;
}
export const noErrors = '\nno errors\n';

// Debian's Chromium, headless, through Playwright (installed with the editor's
// npm dependencies).
export async function launchChromium() {
    const require = createRequire(path.join(process.env.FLIPSET_NODE_MODULES, 'noop.js'));
    const { chromium } = require('playwright-core');
    const executablePath = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((p) => fs.existsSync(p));
    if (!executablePath)
        throw new Error('Chromium is missing: apt-get install chromium (scripts/test-deps.sh)');
    return chromium.launch({
        executablePath,
        // Root may run the tests; the machine has no network and no GPU.
        args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
               '--disable-component-update', '--disable-sync', '--no-first-run'],
    });
}
