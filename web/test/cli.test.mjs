// cli.mjs on the real file system, compared with the native tool: reports,
// exit statuses and every file, byte for byte.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { spawnSync } from 'node:child_process';

import {
    cli, fixtures, folderContents, nativeBinary, noErrors, report, runCli, runNative, tempFolder,
} from './support.mjs';

// Runs the same arguments in two fresh folders laid out by `prepare`; the
// reports, statuses and everything left in the folders must be the same.
function compare(name, args, prepare) {
    const native = tempFolder();
    const wasm = tempFolder();
    try {
        prepare(native);
        prepare(wasm);
        const expected = runNative(args, native);
        const got = runCli(args, wasm);
        assert.equal(got.out, expected.out, name);
        assert.equal(got.status, expected.status, name);
        assert.deepEqual(folderContents(wasm), folderContents(native), name);
    } finally {
        fs.rmSync(native, { recursive: true, force: true });
        fs.rmSync(wasm, { recursive: true, force: true });
    }
}

test('split and assemble every fixture as the native tool does', () => {
    for (const gifPath of fixtures) {
        compare(`split ${gifPath}`, [gifPath], () => {});
        compare(`assemble ${gifPath}`, ['_000_.ctr', 'again.gif'], (folder) => {
            runNative([gifPath], folder);
        });
    }
});

test('reports and what a failed run leaves are the native ones', () => {
    const bounce = fs.readFileSync(fixtures[0]);
    const withInput = (bytes) => (folder) => fs.writeFileSync(path.join(folder, 'in.gif'), bytes);
    compare('usage', [], () => {});
    compare('too many arguments', ['a', 'b', 'c'], () => {});
    compare('missing input', ['in.gif'], () => {});
    compare('not a GIF', ['in.gif'], withInput(Buffer.from('PNG')));
    compare('cut short', ['in.gif'], withInput(bounce.subarray(0, bounce.length - 30)));
    compare('missing control file', ['anim.ctr', 'out.gif'], () => {});
    compare('frame missing, old output kept', ['_000_.ctr', 'out.gif'], (folder) => {
        runNative([fixtures[0]], folder);
        fs.rmSync(path.join(folder, '_004_.gif'));
        fs.writeFileSync(path.join(folder, 'out.gif'), 'the previous animation');
    });
    compare('empty output path', ['_000_.ctr', ''], (folder) => runNative([fixtures[0]], folder));
});

test('a path naming standard output writes the animation there, then the report', () => {
    const folder = tempFolder();
    try {
        runNative([fixtures[0]], folder);
        const native = runNative(['_000_.ctr', '/dev/stdout'], folder);
        const got = runCli(['_000_.ctr', '/dev/stdout'], folder);
        assert.equal(got.status, 0);
        assert.equal(got.out, native.out);
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
});

// Runs a shell command line in `folder` with $FLIPSET standing for the tool
// under test; returns its status and standard output.
function shell(command, folder, tool) {
    // A writer left waiting on a FIFO must not hold the test up for ever.
    const result = spawnSync('sh', ['-c', command.replaceAll('$FLIPSET', tool)], {
        cwd: folder, encoding: 'latin1', timeout: 60000,
    });
    return { status: result.status, signal: result.signal, out: result.stdout };
}
const nativeTool = `'${nativeBinary}'`;
const cliTool = `'${process.execPath}' '${cli}'`;

// The same shell command line with the native tool and with cli.mjs, each in
// a folder that `prepare` lays out: the same output, status and files.
function compareShell(name, command, prepare) {
    const native = tempFolder();
    const wasm = tempFolder();
    try {
        prepare(native);
        prepare(wasm);
        const expected = shell(command, native, nativeTool);
        const got = shell(command, wasm, cliTool);
        assert.equal(got.out, expected.out, name);
        assert.equal(got.status, expected.status, name);
        assert.deepEqual(folderContents(wasm), folderContents(native), name);
        return { native, wasm, expected, got };
    } finally {
        fs.rmSync(native, { recursive: true, force: true });
        fs.rmSync(wasm, { recursive: true, force: true });
    }
}

const splitBounce = (folder) => runNative([fixtures[0]], folder);

test('pipes and FIFOs are read and written in order, as natively', () => {
    compareShell('control file on a piped standard input',
        'cat _000_.ctr | $FLIPSET /dev/stdin out.gif', splitBounce);
    compareShell('control file through a process substitution',
        'exec bash -c "$FLIPSET <(cat _000_.ctr) out.gif"', splitBounce);
    compareShell('split of a piped standard input',
        `cat '${fixtures[0]}' | $FLIPSET /dev/stdin`, () => {});
    compareShell('split of a FIFO',
        `mkfifo in.fifo && (timeout 30 sh -c "cat '${fixtures[0]}' > in.fifo" >/dev/null 2>&1 &) && ` +
        '$FLIPSET in.fifo; rm in.fifo',
        () => {});
    compareShell('a FIFO as output, with a reader',
        'mkfifo out.fifo && (timeout 30 cat out.fifo > got.gif 2>/dev/null &) && ' +
        '$FLIPSET _000_.ctr out.fifo; sleep 0.3; rm out.fifo', splitBounce);
});

test('a replaced file is renamed into place: hard links keep the old contents', () => {
    compareShell('a hard link to the output',
        'echo old > out.gif && chmod 640 out.gif && ln out.gif link.gif && ' +
        '$FLIPSET _000_.ctr out.gif && stat -c %a out.gif && cat link.gif', splitBounce);
    const folder = tempFolder();
    try {
        splitBounce(folder);
        fs.writeFileSync(path.join(folder, 'out.gif'), 'old');
        const before = fs.statSync(path.join(folder, 'out.gif'));
        assert.equal(runCli(['_000_.ctr', 'out.gif'], folder).out, noErrors);
        const after = fs.statSync(path.join(folder, 'out.gif'));
        assert.notEqual(after.ino, before.ino, 'a new file, renamed into place');
        assert.equal(after.mode, before.mode);
        assert.equal(after.uid, before.uid);
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
});

test("Node.js's own descriptors are never written: /dev/fd/N and /proc/self/fd/N are (4)", () => {
    const folder = tempFolder();
    const run = (output) => spawnSync(process.execPath, [cli, '_000_.ctr', output],
        { cwd: folder, encoding: 'latin1', timeout: 20000 });
    try {
        splitBounce(folder);
        const control = fs.readFileSync(path.join(folder, '_000_.ctr'));
        for (let n = 3; n <= 20; ++n) {
            for (const output of [`/dev/fd/${n}`, `/proc/self/fd/${n}`]) {
                const got = run(output);
                assert.equal(got.signal, null, output);
                assert.equal(got.stdout, report(1, 4, "can't open output file"), output);
                assert.equal(got.status, 1, output);
            }
        }
        // Other names for them are refused too. A descriptor of the run's own
        // (the control file it reads) is a regular file, which is replaced,
        // as the native tool replaces the file its own descriptor names.
        for (const n of [5, 7, 12, 16, 17]) {
            fs.symlinkSync(`/proc/self/fd/${n}`, path.join(folder, `link${n}.gif`));
            for (const output of [`/dev/./fd/${n}`, `link${n}.gif`]) {
                const got = run(output);
                assert.equal(got.signal, null, output);
                if (got.stdout === noErrors) {
                    assert.equal(fs.readFileSync(path.join(folder, '_000_.ctr')).subarray(0, 3)
                        .toString(), 'GIF', `${output}: only the control file may be replaced`);
                    fs.writeFileSync(path.join(folder, '_000_.ctr'), control);
                } else {
                    assert.equal(got.stdout, report(1, 4, "can't open output file"), output);
                    assert.equal(got.status, 1, output);
                }
            }
        }
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
});

test('standard descriptors that cannot take the output or the report fail as natively', () => {
    compareShell('/dev/stdin, open read-only, as output',
        '$FLIPSET _000_.ctr /dev/stdin < _000_.ctr', splitBounce);
    compareShell('/dev/stderr, open read-only, as output',
        '$FLIPSET _000_.ctr /dev/stderr 2< _000_.ctr', splitBounce);
    compareShell('standard output closed',
        '$FLIPSET _000_.ctr out.gif >&-; echo "status $?"', splitBounce);
    compareShell('standard output on /dev/null',
        '$FLIPSET _000_.ctr out.gif > /dev/null; echo "status $?"', splitBounce);
});

test('a name that is not UTF-8 never reaches another file', () => {
    const folder = tempFolder();
    try {
        splitBounce(folder);
        const got = shell('$FLIPSET _000_.ctr "$(printf \'caf\\351.gif\')"', folder, cliTool);
        assert.equal(got.out, report(1, 4, "can't open output file"));
        assert.equal(got.status, 1);
        assert.ok(!fs.readdirSync(folder).some((name) => name.startsWith('caf')));
        const split = shell('$FLIPSET "$(printf \'caf\\351.gif\')"', folder, cliTool);
        assert.equal(split.out, report(1, 17, "can't open input file"));
        // A control file's name with such a byte, beside a file whose name has
        // U+FFFD in its place: that file is not read for it, as natively.
        fs.copyFileSync(path.join(folder, '_001_.gif'), path.join(folder, 'caf\uFFFD.gif'));
        fs.writeFileSync(path.join(folder, 'odd.ctr'), Buffer.concat([
            Buffer.from('_000_.gif 0 0 -1 -1 0\ncaf'), Buffer.from([0xE9]),
            Buffer.from('.gif 0 0 0 0 0 5 -1\n')]));
        const native = shell('$FLIPSET odd.ctr odd.gif', folder, nativeTool);
        const named = shell('$FLIPSET odd.ctr odd.gif', folder, cliTool);
        assert.equal(named.out, report(3, 10, "can't open input file"));
        assert.equal(named.out, native.out);
        assert.ok(!fs.existsSync(path.join(folder, 'odd.gif')));
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
});
