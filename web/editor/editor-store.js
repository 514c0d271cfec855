// The work kept in the browser's own storage (IndexedDB), so that a reload or
// a crash loses nothing: the frame GIFs once per open or join (written by the
// worker, which holds them), the records, the selection and the undo history
// after every edit (written by the page). Only one piece of work is kept: the
// last. build.mjs puts this file into the worker's script too.
'use strict';
(() => {
    const NAME = 'flipset-editor';

    function database() {
        return new Promise((resolve, reject) => {
            const request = indexedDB.open(NAME, 1);
            request.onupgradeneeded = () => request.result.createObjectStore('work');
            request.onsuccess = () => resolve(request.result);
            request.onerror = () => reject(request.error);
        });
    }

    function run(mode, job) {
        return database().then((db) => new Promise((resolve, reject) => {
            const transaction = db.transaction('work', mode);
            const result = job(transaction.objectStore('work'));
            transaction.oncomplete = () => {
                db.close();
                resolve(result && 'result' in result ? result.result : undefined);
            };
            transaction.onerror = transaction.onabort = () => {
                db.close();
                reject(transaction.error);
            };
        }));
    }

    // The frame GIFs are stored in parts of about a megabyte ("files.0",
    // "files.1", ...), counted under "files". A part is copied when it is
    // put, on the thread that puts it, so each is put once the one before
    // is in: the calls waiting in the worker (an edit's assembly) run
    // between the parts. In Chromium, 300 GIFs of 20 MB put at once held
    // the thread for 0.2 to 0.4 s; a part of a megabyte holds it for 20 ms.
    const PART_BYTES = 1 << 20;
    const PART_FILES = 256;
    const PARTS = IDBKeyRange.bound('files.', 'files/', false, true);

    function partsOf(files) {
        const parts = [[]];
        let bytes = 0;
        for (const entry of files) {
            let part = parts[parts.length - 1];
            if (part.length && (bytes + entry[1].length > PART_BYTES || part.length === PART_FILES)) {
                part = [];
                parts.push(part);
                bytes = 0;
            }
            part.push(entry);
            bytes += entry[1].length;
        }
        return parts;
    }

    function putParts(store, parts, mark) {
        store.delete(PARTS);
        store.put({ parts: parts.length, mark }, 'files');
        let next = 0;
        const putNext = () => {
            if (next < parts.length)
                store.put(parts[next], `files.${next++}`).onsuccess = putNext;
        };
        putNext();
    }

    // The parts, as `result`; null when no files are kept, or other files
    // than those marked `mark`.
    function getParts(store, mark) {
        const found = { result: null };
        store.get('files').onsuccess = (event) => {
            const count = event.target.result?.parts;
            if (!Number.isInteger(count) || event.target.result.mark !== mark)
                return;
            const parts = new Array(count);
            let missing = count;
            for (let i = 0; i < count; ++i)
                store.get(`files.${i}`).onsuccess = (got) => {
                    parts[i] = got.target.result;
                    if (--missing === 0 && parts.every(Array.isArray))
                        found.result = parts;
                };
        };
        return found;
    }

    function createStore() {
        let timer = 0;
        let latest = null;
        const writeState = () => {
            timer = 0;
            const state = latest;
            latest = null;
            return state && run('readwrite', (store) => store.put(state, 'state')).catch(() => {});
        };
        return {
            // The files go first, all in one transaction; the state follows
            // each edit, a moment later, so a run of edits is written once.
            // Files and state are written by two threads, in an order neither
            // is sure of: each frame set gets a mark of its own, which the
            // state that goes with it names, so that a crash between the two
            // writes cannot offer one GIF's records over another's frames.
            saveFiles: (files, mark) => run('readwrite', (store) => putParts(store, partsOf(files), mark))
                .catch(() => {}),
            saveState(state) {
                latest = state;
                clearTimeout(timer);
                timer = setTimeout(writeState, 300);
            },
            // Writes what waits; the page calls it when it is hidden.
            flush() {
                clearTimeout(timer);
                return writeState();
            },
            async load() {
                try {
                    return (await run('readonly', (store) => store.get('state'))) ?? null;
                } catch {
                    return null;
                }
            },
            // Whether files marked `mark` are kept, without reading them.
            async hasFiles(mark) {
                try {
                    const files = await run('readonly', (store) => store.get('files'));
                    return Number.isInteger(files?.parts) && files.mark === mark;
                } catch {
                    return false;
                }
            },
            // The files marked `mark`, or null.
            async loadFiles(mark) {
                try {
                    const parts = await run('readonly', (store) => getParts(store, mark));
                    return parts ? new Map(parts.flat()) : null;
                } catch {
                    return null;
                }
            },
            forget() {
                clearTimeout(timer);
                latest = null;
                return run('readwrite', (store) => store.clear()).catch(() => {});
            },
        };
    }
    self.createStore = createStore;
})();
