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
            // The files go first and whole; the state follows each edit, a
            // moment later, so a run of edits is written once.
            saveFiles: (files) => run('readwrite', (store) => store.put([...files], 'files')).catch(() => {}),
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
            async loadFiles() {
                try {
                    const files = await run('readonly', (store) => store.get('files'));
                    return files ? new Map(files) : null;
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
