// The page's side of the worker (editor-worker.js): calls as promises, the
// frame set the page's records belong to, and whether anything is still on
// its way, which a download waits for.
'use strict';
(() => {
    function createClient() {
        const pending = new Map();
        let calls = 0;
        let worker = null;
        function start() {
            worker = new Worker(URL.createObjectURL(
                new Blob([self.FLIPSET_WORKER_SOURCE], { type: 'text/javascript' })));
            worker.onmessage = ({ data }) => {
                const { resolve, reject } = pending.get(data.id);
                pending.delete(data.id);
                if (data.error)
                    reject(Object.assign(new Error(data.error.message), { name: data.error.name }));
                else
                    resolve(data.result);
            };
        }
        start();
        const call = (method, args, transfer = []) => new Promise((resolve, reject) => {
            pending.set(++calls, { resolve, reject });
            worker.postMessage({ id: calls, method, args }, transfer);
        });

        // The records as the API knows them, without the page's own keys.
        const plain = ({ header, frames }) => ({
            header: Object.fromEntries(Object.entries(header).filter(([k]) => k !== 'playOnce')),
            frames: frames.map(({ id, origin, ...record }) => record),
        });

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
        return {
            set: 0,  // the frame set the page's records name
            newSet: () => ++sets,
            // The GIF's bytes go to the worker, not copied: the page is done with them.
            split: (gif, options) => call('split', [gif, options], [gif.buffer]),
            load: (files, set) => call('load', [[...files], set]),
            assemble(control) { return call('assemble', [control, this.set]); },
            gif(control) { return call('gif', [control, this.set]); },
            // The core's own reader and writer of control files.
            parse: (text) => call('parse', [text]),
            format: (animation) => call('format', [plain(animation)]),
            // The core's edit `name` on the records: { frames, from, dependent }.
            edit: (name, animation, args) => call('edit', [name, plain(animation), args]),
            delay: (delays) => call('delay', [delays]),
            release: () => call('release', []),
            save: () => call('save', []),
            restore: (set) => call('restore', [set]),
            // Stops whatever the worker is doing (a long open): every call on
            // its way fails with an AbortError, and a new worker, holding no
            // frames, takes its place.
            cancel() {
                worker.terminate();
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
