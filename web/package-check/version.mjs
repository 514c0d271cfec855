// The npm package carries the project's version twice: in package.json, and
// in the core it runs (version(), the C library's flipset_version()). Both
// must be the one the project sets.
//   node version.mjs PACKAGE_DIR PROJECT_VERSION
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [packageDir, expected] = process.argv.slice(2);
const meta = JSON.parse(fs.readFileSync(path.join(packageDir, 'package.json'), 'utf8'));
const api = await import(pathToFileURL(path.join(packageDir, 'flipset.mjs')).href);
const core = await api.version();
if (meta.version !== expected || core !== expected) {
    console.error(`the project is ${expected}; package.json says ${meta.version}, version() ${core}`);
    process.exit(1);
}
console.log(`package.json and version() are both ${expected}`);
