'use strict';
// flipset for require(): the same functions as flipset.mjs, which is loaded on
// the first call. They are all asynchronous already, so a caller sees no
// difference, on every Node.js version the package supports.
let api = null;
const load = () => (api ??= import('./flipset.mjs'));

for (const name of ['split', 'look', 'assemble', 'keep', 'parse', 'format', 'version', 'startWorkers',
                    'retime', 'setRate', 'setDelay', 'reverse', 'keepFrames', 'dropFrames', 'pingPong',
                    'duplicate', 'move', 'removeRepeats', 'insert', 'concat'])
    exports[name] = async (...args) => (await load())[name](...args);
// The module's connect() answers at once; under require() the module is
// loaded first, so connect() answers with a promise of the same object.
exports.connect = async (workers) => (await load()).connect(workers);
