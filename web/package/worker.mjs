// A worker that runs flipset off the caller's thread: a page's module Worker,
// or a Node.js worker thread. Start it, and use it through `connect`:
//   const worker = new Worker(new URL('flipset/worker.mjs', import.meta.url), { type: 'module' });
//   const flipset = connect(worker);
//   const parts = await flipset.split(bytes);
// (Node.js: `await startWorkers()` does both.)
import { serve } from './flipset.mjs';

// A browser's worker has its global scope; a Node.js worker thread has its
// parentPort, an EventTarget too. The name is put together so that bundlers
// for browsers leave it alone, and no await stands at the top, which the
// targets of bundlers before 2022 refuse (Vite 6, for Node.js 18): a
// Node.js without getBuiltinModule imports the module, and its port holds
// the messages that come meanwhile.
if (typeof self !== 'undefined' && typeof self.postMessage === 'function') {
    serve(self);
} else {
    const threads = globalThis.process?.getBuiltinModule?.('node:worker_threads');
    if (threads)
        serve(threads.parentPort);
    else
        import(/* @vite-ignore */ ['node', 'worker_threads'].join(':')).then((t) => serve(t.parentPort));
}
