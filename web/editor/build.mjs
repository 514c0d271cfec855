// Lays out the frame editor in one folder that works opened from the disk
// (file://), where browsers load neither ES modules nor fetched files: classic
// scripts only, the WebAssembly inside its script, the example inside another.
//   node build.mjs SOURCE_DIR PACKAGE_DIR NODE_MODULES OUTPUT_DIR
import fs from 'node:fs';
import path from 'node:path';

const [sourceDir, packageDir, nodeModules, outputDir] = process.argv.slice(2);
const editorSource = path.join(sourceDir, 'web', 'editor');
fs.mkdirSync(outputDir, { recursive: true });

for (const file of ['index.html', 'editor.css', 'editor.js'])
    fs.copyFileSync(path.join(editorSource, file), path.join(outputDir, file));
fs.copyFileSync(path.join(nodeModules, 'fflate', 'umd', 'index.js'), path.join(outputDir, 'fflate.js'));

// The package's API, the same source, as a classic script: `flipset` on the
// global object, over the classic build of the module.
const api = fs.readFileSync(path.join(packageDir, 'flipset.mjs'), 'utf8')
    .replace(/^import createCore from .*$/m, 'const createCore = self.createFlipsetCore;')
    .replace(/^export (async )?function/gm, '$1function');
if (api.includes('import ') || api.includes('export '))
    throw new Error('flipset.mjs has an import or export this build does not know');
fs.writeFileSync(path.join(outputDir, 'flipset-api.js'),
                 `// Generated from flipset.mjs by build.mjs.\n'use strict';\n(() => {\n${api}\n` +
                 'self.flipset = { split, assemble, parse, format, version, serve, connect };\n})();\n');

const example = fs.readFileSync(path.join(sourceDir, 'examples', 'bounce.gif'));
fs.writeFileSync(path.join(outputDir, 'example.js'),
                 `// examples/bounce.gif, for "Open the example".\nself.FLIPSET_EXAMPLE = '${example.toString('base64')}';\n`);
