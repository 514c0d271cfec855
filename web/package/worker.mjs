// A worker that runs flipset off the caller's thread: a page's module Worker,
// or a Node.js worker thread. Start it, and use it through `connect`:
//   const worker = new Worker(new URL('flipset/worker.mjs', import.meta.url), { type: 'module' });
//   const flipset = connect(worker);
//   const parts = await flipset.split(bytes);
// (Node.js: `await startWorkers()` does both.)
import { serve } from './flipset.mjs';

// A browser's worker has its global scope; a Node.js worker thread has its
// parentPort, an EventTarget too. The name is put together so that bundlers
// for browsers leave it alone.
const scope = typeof self !== 'undefined' && typeof self.postMessage === 'function'
    ? self
    : (globalThis.process?.getBuiltinModule?.('node:worker_threads') ??
       await import(/* @vite-ignore */ ['node', 'worker_threads'].join(':'))).parentPort;
serve(scope);
