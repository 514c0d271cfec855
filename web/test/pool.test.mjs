// The package's long-lived modules and its workers: inputs read at the call,
// results that hold their own bytes, files kept in the module from a split,
// and the same calls in Node.js worker threads, with buffers handed over.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { Worker } from 'node:worker_threads';

import { fixtures, noErrors, packageDir, runNative, tempFolder } from './support.mjs';

const moduleUrl = pathToFileURL(path.join(packageDir, 'flipset.mjs')).href;
const flipset = await import(moduleUrl);
const bounce = new Uint8Array(fs.readFileSync(fixtures[0]));
const gifsicle = new Uint8Array(fs.readFileSync(fixtures[1]));

// The native tool's split and reassembly of a GIF.
function native(gif) {
    const folder = tempFolder();
    try {
        fs.writeFileSync(path.join(folder, 'in.gif'), gif);
        runNative(['in.gif'], folder);
        fs.rmSync(path.join(folder, 'in.gif'));
        const files = new Map(fs.readdirSync(folder).sort()
            .map((name) => [name, new Uint8Array(fs.readFileSync(path.join(folder, name)))]));
        runNative(['_000_.ctr', 'again.gif'], folder);
        return { files, again: new Uint8Array(fs.readFileSync(path.join(folder, 'again.gif'))) };
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
}
const bounceNative = native(bounce);

function assertOwnBuffer(bytes, what) {
    assert.ok(bytes instanceof Uint8Array, what);
    assert.equal(bytes.byteOffset, 0, what);
    assert.equal(bytes.buffer.byteLength, bytes.length, `${what} holds only its own bytes`);
}

// The same calls on this thread and in two worker threads.
const workers = await flipset.startWorkers(2);
after(() => workers.close());
const callers = [['this thread', flipset], ['worker threads', workers]];

test('inputs are read at the call: changing them right after changes nothing', async () => {
    for (const [where, api] of callers) {
        const input = bounce.slice();
        const splitting = api.split(input);
        input.fill(0);
        const parts = await splitting;
        assert.equal(parts.text, noErrors, where);
        assert.deepEqual(parts.files, bounceNative.files, where);

        const files = new Map([...parts.files].map(([name, bytes]) => [name, bytes.slice()]));
        const control = new TextEncoder().encode(parts.control);
        const assembling = api.assemble(control, files);
        const records = structuredClone(parts.animation);
        const fromRecords = api.assemble(records, files);
        control.fill(0x20);
        for (const bytes of files.values())
            bytes.fill(0);
        records.frames[0].delay = 99;
        assert.deepEqual((await assembling).gif, bounceNative.again, where);
        assert.deepEqual((await fromRecords).gif, bounceNative.again, where);

        const fresh = new Map([...parts.files].map(([name, bytes]) => [name, bytes.slice()]));
        const toKeep = new Map([...parts.files].map(([name, bytes]) => [name, bytes.slice()]));
        const keeping = api.keep(toKeep);
        for (const bytes of toKeep.values())
            bytes.fill(0);
        const kept = await keeping;
        const keptFromZeros = await api.assemble(parts.control, kept);
        assert.equal(keptFromZeros.text, noErrors, where);
        assert.deepEqual(keptFromZeros.gif, (await api.assemble(parts.control, fresh)).gif, where);
        kept.release();
    }
});

test('the first call, before the module has started, reads its input at the call too', async () => {
    // A module of its own, imported afresh, has not started yet.
    const first = await import(`${moduleUrl}?first`);
    const input = gifsicle.slice();
    const splitting = first.split(input);
    input.fill(0);
    assert.deepEqual((await splitting).files, native(gifsicle).files);
});

test('results hold their own bytes, not the module\'s memory', async () => {
    for (const [where, api] of callers) {
        const parts = await api.split(gifsicle);
        for (const [name, bytes] of parts.files)
            assertOwnBuffer(bytes, `${where}: ${name}`);
        const whole = await api.assemble(parts.animation, parts.files);
        assertOwnBuffer(whole.gif, `${where}: the animation`);
        // Results stay as they were while later calls run.
        const copy = whole.gif.slice();
        for (const gifPath of fixtures)
            await api.split(new Uint8Array(fs.readFileSync(gifPath)));
        assert.deepEqual(whole.gif, copy, where);
    }
});

test('a split\'s files stay in the module for the next assemblies', async () => {
    for (const [where, api] of callers) {
        const parts = await api.split(bounce, { keep: true });
        assert.deepEqual(parts.files, bounceNative.files, where);
        const slower = structuredClone(parts.animation);
        for (const frame of slower.frames)
            frame.delay *= 3;
        const fromKept = await api.assemble(slower, parts.kept);
        const fromFiles = await api.assemble(slower, parts.files);
        assert.equal(fromKept.text, noErrors, where);
        assert.deepEqual(fromKept.gif, fromFiles.gif, where);
        assert.deepEqual((await api.assemble(parts.control, parts.kept)).gif, bounceNative.again, where);

        // Without copies: the records and the kept files only.
        const bare = await api.split(bounce, { keep: true, files: false });
        assert.equal(bare.files, null, where);
        assert.deepEqual(bare.animation, parts.animation, where);
        assert.deepEqual((await api.assemble(bare.control, bare.kept)).gif, bounceNative.again, where);
        bare.kept.release();
        parts.kept.release();
        await assert.rejects(api.assemble(parts.control, parts.kept), TypeError, where);
    }
});

test('worker threads give the native bytes for every fixture, calls at once', async () => {
    const inputs = fixtures.map((f) => new Uint8Array(fs.readFileSync(f)));
    const results = await Promise.all(inputs.map((gif) => workers.split(gif)));
    for (let i = 0; i < inputs.length; ++i) {
        const expected = native(inputs[i]);
        assert.deepEqual(results[i].files, expected.files, fixtures[i]);
        const whole = await workers.assemble(results[i].control, results[i].files);
        assert.deepEqual(whole.gif, expected.again, fixtures[i]);
    }
    assert.equal(await workers.version(), await flipset.version());
    assert.equal(await workers.format(results[0].animation), results[0].control);
    const parsed = (await workers.parse(results[0].control)).animation;
    assert.deepEqual(parsed.frames.map((f) => [f.filename, f.delay, f.disposal]),
                     results[0].animation.frames.map((f) => [f.filename, f.delay, f.disposal]));
    await assert.rejects(workers.split('not bytes'), TypeError);
    await assert.rejects(workers.format({ header: {} }), TypeError);
});

test('buffers are handed over: copied at the call, or the caller\'s own with transfer', async () => {
    const copied = bounce.slice();
    await workers.split(copied);
    assert.equal(copied.length, bounce.length, 'the caller keeps its buffer');
    const handed = bounce.slice();
    const parts = await workers.split(handed, { transfer: true });
    assert.equal(handed.buffer.byteLength, 0, 'the buffer went to the worker');
    assert.deepEqual(parts.files, bounceNative.files);
    // The split's files, each a buffer of its own, go back without a copy.
    const files = new Map(parts.files);
    const whole = await workers.assemble(parts.control, files, { transfer: true });
    assert.deepEqual(whole.gif, bounceNative.again);
    for (const [name, bytes] of parts.files)
        assert.equal(bytes.buffer.byteLength, 0, `${name} went to the worker`);
});

test('a worker that fails to load rejects every call, saying so', async () => {
    const cases = [
        ['a script that is not there', new URL('file:///nonexistent/flipset/worker.mjs')],
        ['a script that throws', new URL(`data:text/javascript,${encodeURIComponent('throw new Error("broken build")')}`)],
    ];
    for (const [name, url] of cases) {
        let worker;
        try {
            worker = new Worker(url);
        } catch (error) {
            // Node.js refuses some scripts at once; connect never sees them.
            assert.match(error.message, /nonexistent|Cannot find/, name);
            continue;
        }
        const api = flipset.connect(worker);
        await assert.rejects(api.split(bounce), /flipset: the worker failed/, name);
        await assert.rejects(api.version(), /flipset: the worker failed/, name);
        api.close();
    }
    // A worker that ends while calls wait rejects them too.
    const ending = new Worker(new URL(`data:text/javascript,${encodeURIComponent(
        'import { parentPort } from "node:worker_threads"; parentPort.postMessage({ ready: true }); ' +
        'parentPort.on("message", () => process.exit(3));')}`));
    const api = flipset.connect(ending);
    await assert.rejects(api.split(bounce), /worker failed.*exit code 3/);
    api.close();
});

test('idle worker threads do not keep Node.js running', () => {
    const script = `
        import { startWorkers } from ${JSON.stringify(moduleUrl)};
        import fs from 'node:fs';
        const api = await startWorkers(2);
        const parts = await api.split(fs.readFileSync(${JSON.stringify(fixtures[0])}));
        process.stdout.write(parts.text);`;
    const folder = tempFolder();
    try {
        fs.writeFileSync(path.join(folder, 'use.mjs'), script);
        const result = runNode(path.join(folder, 'use.mjs'));
        assert.equal(result.status, 0, result.stderr);
        assert.equal(result.stdout, noErrors);
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
});

function runNode(script) {
    // Ends on its own, or is stopped after a minute (the workers kept it running).
    return spawnSync(process.execPath, [script], { encoding: 'utf8', timeout: 60_000 });
}

test('results lent as views of the module\'s memory are right until the next call, and may be its inputs', async () => {
    const parts = await flipset.split(bounce, { view: true });
    const views = [...parts.files.values()];
    assert.ok(views.every((bytes) => bytes.buffer === views[0].buffer), 'views of one memory');
    assert.ok(views[0].buffer.byteLength > bounce.length);
    assert.deepEqual(new Map([...parts.files].map(([n, b]) => [n, b.slice()])), bounceNative.files);
    // The views go into the next call, which frees them once they are read;
    // a file bigger than the module's memory so far comes first, so the
    // memory grows before they are copied.
    const files = new Map([['big.gif', new Uint8Array(64 * 1024 * 1024)], ...parts.files]);
    const whole = await flipset.assemble(parts.animation, files, { view: true });
    assert.equal(whole.text, noErrors);
    assert.deepEqual(whole.gif.slice(), bounceNative.again);
    assert.notEqual(whole.gif.buffer, views[0].buffer, 'the memory grew');
    // The animation lent out is the next split's input.
    const again = await flipset.split(whole.gif, { view: true });
    assert.equal(again.text, noErrors);
    assert.deepEqual(again.animation, parts.animation);
    const control = again.files.get('_000_.ctr');
    const fromViews = await flipset.assemble(control, again.files);
    assert.deepEqual(fromViews.gif, bounceNative.again);
    assertOwnBuffer(fromViews.gif, 'without view: true, a buffer of its own');
});

test('a worker thread tells its progress and stops when the signal says so', async () => {
    const parts = await flipset.split(bounce);
    const long = structuredClone(parts.animation);
    while (long.frames.length < 600)
        await flipset.duplicate(long);
    const gif = (await flipset.assemble(long, parts.files)).gif;
    const seen = [];
    const whole = await workers.split(gif, { onProgress: (frames) => seen.push(frames) });
    assert.equal(whole.text, noErrors);
    assert.ok(seen.length >= long.frames.length, `told ${seen.length} times`);
    assert.deepEqual(seen, [...seen].sort((a, b) => a - b));
    // Aborted while the worker runs: it sees the flag within a frame.
    const controller = new AbortController();
    await assert.rejects(workers.split(gif, { signal: controller.signal,
                                              onProgress: (frames) => { if (frames >= 3) controller.abort(); } }),
                         { name: 'AbortError' });
    await assert.rejects(workers.assemble(long, parts.files, { signal: AbortSignal.abort() }), { name: 'AbortError' });
    // The worker goes on serving.
    assert.equal((await workers.split(bounce)).text, noErrors);
});
