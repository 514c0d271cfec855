// The page's side of the worker (editor-worker.js): calls as promises, the
// frame set the page's records belong to, and whether anything is still on
// its way, which a download waits for.
'use strict';
(() => {
    function createClient() {
        const pending = new Map();
        let calls = 0;
        let worker = null;
        // Making the worker's script a blob took the page's first task 15 to
        // 35 ms: it starts in a task of its own just after, or at the first
        // call if that comes sooner.
        function start() {
            worker = new Worker(URL.createObjectURL(
                new Blob([self.FLIPSET_WORKER_SOURCE], { type: 'text/javascript' })));
            worker.onmessage = ({ data }) => {
                if (data.progress) {
                    pending.get(data.id)?.onProgress?.(data.progress);
                    return;
                }
                const { resolve, reject } = pending.get(data.id);
                pending.delete(data.id);
                if (data.error)
                    reject(Object.assign(new Error(data.error.message), { name: data.error.name }));
                else
                    resolve(data.result);
            };
        }
        setTimeout(() => worker || start(), 0);
        // `onProgress({ frames, bytes, total })` hears how far a long call has got.
        const call = (method, args, transfer = [], onProgress = null) => new Promise((resolve, reject) => {
            pending.set(++calls, { resolve, reject, onProgress });
            if (!worker)
                start();
            worker.postMessage({ id: calls, method, args }, transfer);
        });

        // The records as the API knows them, without the page's own keys:
        // made once for the assembly and the text of the same records.
        const plainOf = new WeakMap();
        // The records on show just after an open are the split's, which the
        // worker still has: named, not sent back (thousands of frames took
        // the page 10 to 30 ms a call to send). Only until the worker's
        // frame set is next replaced, by this page's call or a new worker.
        let fromSplit = null;  // { animation, set }
        const plain = (animation) => {
            if (!plainOf.has(animation)) {
                const { header, frames, extensions = [] } = animation;
                plainOf.set(animation, { header, frames: frames.map(({ id, origin, ...record }) => record), extensions });
            }
            return plainOf.get(animation);
        };
        // What is assembled: records, or a control text typed that reads as none.
        const control = (what) => (typeof what === 'string' ? what
            : what === fromSplit?.animation ? { split: fromSplit.set } : plain(what));
        const replacing = () => { fromSplit = null; };

        // The split's files, packed by the worker (see copiesOf there), as
        // views of the one buffer, by name.
        function unpack({ buffer, names, ends }) {
            const files = new Map();
            if (!ends.length)
                return files;
            let at = 0;
            names.split('\n').forEach((name, k) => {
                files.set(name, new Uint8Array(buffer, at, ends[k] - at));
                at = ends[k];
            });
            return files;
        }

        // Work the page has started and not yet seen through: an edit being
        // formatted and assembled, a GIF being opened.
        let busy = 0;
        let waiting = [];
        function settle() {
            if (busy === 0) {
                const done = waiting;
                waiting = [];
                done.forEach((resolve) => resolve());
            }
        }

        let sets = 0;
        let cancels = 0;
        return {
            set: 0,  // the frame set the page's records name
            newSet: () => ++sets,
            // The GIF, a Blob (a File) the worker reads, or bytes that go to
            // it not copied: the page is done with them.
            async split(gif, options, onProgress) {
                if (!options.aside)
                    replacing();
                const cancelled = cancels;
                const result = await call('split', [gif, options], gif instanceof Blob ? [] : [gif.buffer], onProgress);
                // Taking in the message, thousands of records, held this task
                // 30 to 60 ms: the files' views and the page's own work on the
                // records go in the next. Cancel is still on show until then,
                // and a new worker holds none of these frames.
                await new Promise((resolve) => setTimeout(resolve, 0));
                if (cancels !== cancelled)
                    throw Object.assign(new Error('cancelled'), { name: 'AbortError' });
                return result.files ? { ...result, files: unpack(result.files) } : result;
            },
            // The records `animation` (the page's copy of a split's records,
            // with its own keys) are those of the split that made frame set
            // `set`: calls name them from then on (see fromSplit).
            fromSplit(animation, set) {
                fromSplit = { animation, set };
            },
            // The GIF split aside joined to the records by the core's insert:
            // { animation, from, files, set } (see the worker).
            join(animation, options) {
                const records = plain(animation);
                replacing();
                return call('join', [records, options]);
            },
            load(files, set) {
                replacing();
                return call('load', [[...files], set]);
            },
            assemble(what) { return call('assemble', [control(what), this.set]); },
            gif(what) { return call('gif', [control(what), this.set]); },
            // The core's own reader and writer of control files.
            parse: (text) => call('parse', [text]),
            format: (animation) => call('format', [control(animation)]),
            // The core's edit `name` on the records: { frames, from, dependent }.
            edit: (name, animation, args) => call('edit', [name, control(animation), args]),
            delay: (delays) => call('delay', [delays]),
            release: () => call('release', []),
            save: (mark) => call('save', [mark]),
            async restore(set, mark) {
                replacing();
                const copies = await call('restore', [set, mark]);
                return copies && unpack(copies);
            },
            // Stops whatever the worker is doing (a long open): every call on
            // its way fails with an AbortError, and a new worker, holding no
            // frames, takes its place.
            cancel() {
                ++cancels;
                replacing();
                worker?.terminate();
                const stopped = [...pending.values()];
                pending.clear();
                start();
                for (const { reject } of stopped)
                    reject(Object.assign(new Error('cancelled'), { name: 'AbortError' }));
            },
            // Runs `job` as work in progress.
            async busy(job) {
                ++busy;
                try {
                    return await job();
                } finally {
                    --busy;
                    settle();
                }
            },
            get isBusy() { return busy > 0; },
            // Resolves once nothing is on its way.
            idle: () => new Promise((resolve) => {
                waiting.push(resolve);
                settle();
            }),
        };
    }
    self.createClient = createClient;
})();
