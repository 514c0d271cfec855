// The package as users get it: packed, installed into an empty project,
// imported and run with npx.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { fixtures, folderContents, noErrors, packageDir, runNative, tempFolder } from './support.mjs';

function npm(args, cwd) {
    const result = spawnSync('npm', [...args, '--no-audit', '--no-fund', '--loglevel=error'],
                             { cwd, encoding: 'utf8' });
    assert.equal(result.status, 0, `npm ${args.join(' ')}: ${result.stderr}`);
    return result.stdout;
}

test('the packed tarball installs, imports and runs', () => {
    const work = tempFolder();
    try {
        const tarball = npm(['pack', packageDir, '--pack-destination', work], work).trim().split('\n').pop();
        const size = fs.statSync(path.join(work, tarball)).size;
        // The core with the records and the edits, twice (memory calls and command line).
        assert.ok(size < 200 * 1024, `the tarball is ${size} bytes`);

        const project = path.join(work, 'project');
        fs.mkdirSync(project);
        fs.writeFileSync(path.join(project, 'package.json'), '{"name": "user", "private": true}');
        npm(['install', path.join(work, tarball)], project);

        const script = `
            import { split, assemble } from 'flipset';
            import fs from 'node:fs';
            const parts = await split(new Uint8Array(fs.readFileSync(${JSON.stringify(fixtures[0])})));
            const whole = await assemble(parts.control, parts.files);
            fs.writeFileSync('api.gif', whole.gif);
            process.stdout.write(whole.text);`;
        fs.writeFileSync(path.join(project, 'use.mjs'), script);
        const used = spawnSync(process.execPath, ['use.mjs'], { cwd: project, encoding: 'utf8' });
        assert.equal(used.stdout, noErrors, used.stderr);

        const byNpx = path.join(project, 'npx');
        fs.mkdirSync(byNpx);
        const npx = spawnSync('npx', ['--no-install', 'flipset', fixtures[0]], { cwd: byNpx, encoding: 'utf8' });
        assert.equal(npx.stdout, noErrors, npx.stderr);
        assert.equal(npx.status, 0);

        const native = path.join(work, 'native');
        fs.mkdirSync(native);
        runNative([fixtures[0]], native);
        assert.deepEqual(folderContents(byNpx), folderContents(native));
        runNative(['_000_.ctr', 'again.gif'], native);
        assert.deepEqual(fs.readFileSync(path.join(project, 'api.gif')),
                         fs.readFileSync(path.join(native, 'again.gif')));
    } finally {
        fs.rmSync(work, { recursive: true, force: true });
    }
});
