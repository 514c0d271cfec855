// The editor's worker: splits, assembles, parses and formats with the flipset
// API, off the page's thread, and holds the frame GIFs itself. Handing 20 MB
// of frames to a worker (as the API's connect() does on every call) costs the
// page hundreds of milliseconds each time, so they cross once, from here, and
// every assembly after that sends only the records.
// build.mjs puts this behind the module and the API in one script, which the
// page starts from a blob (pages opened from the disk may start no worker
// from a file).
//   request: { id, method, args }  reply: { id, result } or { id, error },
//   after { id, progress } while a split runs
'use strict';
(() => {
    // The GIFs the control text may name, by name; null while they are only
    // in the module (`held`), just after a split (see ownFiles).
    let files = new Map();
    let held = null;        // the same, kept in a module for assembling again and again
    // Which frame set `files` is: the page names the set each assembly is
    // for, and an assembly for another set is refused rather than mixing one
    // GIF's control text with another's frames.
    let set = 0;
    // A GIF split to be joined to the frame set: its records and files, and
    // the frame set it joins (`base`).
    let other = null;
    // The records of the last split, which the page's first calls after an
    // open name rather than send back (see editor-client.js): { set, animation }.
    let splitRecords = null;
    let delays = {};        // tests: milliseconds to wait before a call, by method, or 'hold'
    let heldCalls = [];    // tests: calls held until the page releases them
    const store = self.createStore();
    // The API starts the thread's module at its first call. Started now,
    // while people choose a file: a split that found none running would
    // copy its input and wait for the module to compile (200 ms at 20 MB).
    self.flipset.version().catch(() => {});
    // The core's edits the page runs here (see the edit call below).
    const EDITS = new Set(['retime', 'setRate', 'setDelay', 'reverse', 'keepFrames', 'dropFrames',
                           'pingPong', 'duplicate', 'move', 'removeRepeats']);

    // The frame set is replaced whole, in one step between two calls; a GIF
    // split aside to be joined to the set before goes with it.
    function replaceFiles(next, nextSet) {
        held?.release();
        held = null;
        other = null;
        splitRecords = null;
        spares = [];
        files = next;
        set = nextSet;
    }

    // The frame set kept in the module; `from`: the same files, as views of
    // the module's memory a split has just lent.
    async function heldFiles(from = files) {
        if (!held) {
            const kept = await self.flipset.keep(from);
            await pause('keep');
            held = kept;
        }
        return held;
    }

    // The frame set as bytes of the worker's own.
    async function ownFiles() {
        files ??= await held.files();
        return files;
    }

    // Tests: the pause asked for before `what`.
    function pause(what) {
        if (delays[what] === 'hold')
            return new Promise((resolve) => heldCalls.push(resolve));
        return new Promise((resolve) => setTimeout(resolve, delays[what] || 0));
    }

    const stale = () => [{ stale: true }, []];

    // Buffers the next previews are copied into. New memory is most of an
    // edit's time with a big GIF: assembling 20 MB took 10 ms, copying it
    // out into new pages 45 to 75 ms more (each page's first touch: here a
    // page cost as much as copying 4 kB a hundred times). So, once a preview
    // has gone (the page's decoder keeps its buffer), buffers for the next
    // are made and their pages touched, a few at a time between calls. Two
    // are kept: making one took 170 ms, and edits come faster than that
    // when people type a value and tab to the next; each finds one ready
    // while the one behind it is made. Not for animations over 64 MB, whose
    // spares would be a lot to hold.
    const PAGE = 4096;
    const WARM_STEP = 512 << 10;
    const MOST_SPARE = 64 << 20;
    const SPARES = 2;
    let spares = [];  // { buffer, made }: `made` bytes from the start have their pages
    let wanted = 0;   // the bytes of the last preview, which a spare's made pages cover
    // Runs `job` once the calls waiting have run: a message to itself, which
    // unlike a timer is not held back 4 ms once it has run a few times.
    const soon = (() => {
        const channel = new MessageChannel();
        const jobs = [];
        channel.port1.onmessage = () => jobs.shift()();
        return (job) => {
            jobs.push(job);
            channel.port2.postMessage(null);
        };
    })();
    let warming = false;
    function warm() {
        const spare = spares.find((s) => s.made < Math.min(wanted, s.buffer.byteLength));
        if (!spare) {
            warming = false;
            return;
        }
        const bytes = new Uint8Array(spare.buffer);
        const to = Math.min(wanted, bytes.length, spare.made + WARM_STEP);
        for (let at = spare.made; at < to; at += PAGE)
            bytes[at] = 0;
        spare.made = to;
        soon(warm);
    }
    function warmSpares(size) {
        wanted = size;
        spares = spares.filter((s) => s.buffer.byteLength >= size);
        if (size > MOST_SPARE) {
            spares = [];
            return;
        }
        // Room for an edit that adds a little.
        while (spares.length < SPARES)
            spares.push({ buffer: new ArrayBuffer(Math.ceil(size * 1.25 / PAGE) * PAGE), made: 0 });
        if (!warming) {
            warming = true;
            soon(warm);
        }
    }
    // A copy of `gif` (a view of the module's memory) for the page: into the
    // spare buffer most made that is large enough, made or not.
    function previewCopy(gif) {
        let best = -1;
        spares.forEach((s, k) => {
            if (s.buffer.byteLength >= gif.length && (best < 0 || s.made > spares[best].made))
                best = k;
        });
        let copy;
        if (best >= 0) {
            copy = new Uint8Array(spares.splice(best, 1)[0].buffer, 0, gif.length);
            copy.set(gif);
        } else {
            copy = gif.slice();
        }
        warmSpares(gif.length);
        return copy;
    }

    // A split's frame GIFs, without its control file.
    const frameFiles = (result) => new Map([...result.files].filter(([name]) => !name.endsWith('.ctr')));

    // Copies of `files` for the page, packed: one buffer, the names in one
    // string and where each file ends (see unpack in editor-client.js).
    // Thousands of files sent as views, each taken in on its own, held the
    // page's thread 35 to 55 ms at 5,000 frames; the page makes its views
    // in a few. Back go the packed copies and the buffer to transfer.
    function copiesOf(files) {
        let total = 0;
        for (const bytes of files.values())
            total += bytes.length;
        const buffer = new ArrayBuffer(total);
        const ends = new Uint32Array(files.size);
        const all = new Uint8Array(buffer);
        let at = 0;
        let k = 0;
        for (const bytes of files.values()) {
            all.set(bytes, at);
            at += bytes.length;
            ends[k++] = at;
        }
        return [{ buffer, names: [...files.keys()].join('\n'), ends }, [buffer, ends.buffer]];
    }

    // A GIF (a Blob or File) read, in a buffer with room behind its bytes:
    // the first preview, assembled from its split and often a little longer
    // than the GIF, is copied into it (see split). The room costs nothing
    // until it is written. Read here, not on the page, whose thread the
    // copying in of 20 MB would hold for 200 ms or more. The browser reads
    // straight into the buffer: 20 MB read in parts of its own, each then
    // copied in, took 190 to 280 ms, straight in 110 to 180.
    async function readGif(blob) {
        const room = Math.ceil((blob.size + (blob.size >> 4) + 65536) / PAGE) * PAGE;
        let buffer = new ArrayBuffer(room);
        let length = 0;
        const reader = blob.stream().getReader({ mode: 'byob' });
        for (;;) {
            if (length === buffer.byteLength) {
                // The file grew while it was read.
                const larger = new ArrayBuffer(2 * length);
                new Uint8Array(larger).set(new Uint8Array(buffer));
                buffer = larger;
            }
            const { done, value } = await reader.read(new Uint8Array(buffer, length, buffer.byteLength - length));
            // The buffer comes back with the read, the view given moved into it.
            if (value)
                buffer = value.buffer;
            if (done)
                break;
            length += value.length;
        }
        return new Uint8Array(buffer, 0, length);
    }

    // The records a call is for: the page's own, a control text, or
    // { split } for the records of the split that made frame set `split`.
    function recordsOf(control) {
        if (control === null || typeof control !== 'object' || !('split' in control))
            return control;
        if (splitRecords?.set !== control.split)
            throw new Error('the records of that split are no longer here');
        return splitRecords.animation;
    }

    const methods = {
        // Splits `given`, a GIF's bytes or a Blob (a File) to read; its files
        // become the frame set `nextSet`, and go back as copies, with the
        // set the worker holds after the call and what the page's model
        // finds in the GIF (`found`, see survey).
        // `aside`: the GIF is to be joined to the frame set (see join), which
        // stays as it is; only what the split says goes back.
        async split(given, { nextSet = 0, aside = false } = {}) {
            let gif = given;
            if (given instanceof Blob) {
                try {
                    gif = await readGif(given);
                } catch (error) {
                    // Chromium says only "network error" when a chosen file has
                    // gone or changed since.
                    throw Object.assign(new Error(error instanceof RangeError
                        ? 'there is not enough memory to read it.'
                        : 'the file is gone or has changed since it was chosen.'), { name: 'NotReadableError' });
                }
            }
            const found = self.EditorModel.survey(gif);
            // Opened, the files are lent as views of the module's memory,
            // which the copies for the page are made from: copying each out
            // on its own first would make 20 MB of new memory more before the
            // page has them.
            const result = await self.flipset.split(gif, { onProgress: this.progress(gif.length, found.images),
                                                           view: !aside });
            if (aside) {
                other = result.status === 0 && result.animation
                    ? { animation: result.animation, files: frameFiles(result), base: await ownFiles() } : null;
                return [{ ...result, files: null, animation: null, found,
                          frames: result.animation ? result.animation.frames.length : 0 }, []];
            }
            const lent = frameFiles(result);
            replaceFiles(lent, nextSet);
            if (result.animation)
                splitRecords = { set, animation: result.animation };
            // The GIF's own buffer, which the split is done with, is memory
            // already made: the first preview, about as long as the GIF, is
            // copied into it rather than into new pages.
            if (gif.byteOffset === 0)
                spares = [{ buffer: gif.buffer, made: gif.buffer.byteLength }];
            const [copies, transfer] = copiesOf(lent);
            // Once the page has its copies: the frames into the module, from
            // the views, for the first assembly. The worker's own copies are
            // made from the module's when first asked for (the frames go into
            // the browser's storage once they are on show): made now, 20 MB
            // of new memory would hold up that assembly by 100 ms or more.
            const after = async () => {
                try {
                    await heldFiles(lent);
                    files = null;
                } catch {
                    // The module could not keep them. The views are good
                    // unless its memory grew on the way; then the set is
                    // empty, and assemblies report the files missing.
                    files = [...lent.values()].some((bytes) => bytes.buffer.detached)
                        ? new Map() : new Map([...lent].map(([name, bytes]) => [name, bytes.slice()]));
                }
            };
            return [{ ...result, files: copies, set, found }, transfer, after];
        },
        // Joins the GIF split aside to the page's records `animation` before
        // frame `at`, placed 'top-left' or 'centre', with the core's insert,
        // which renames its files into the frame set, grows the screen and
        // adds a clearing frame where one picture would show through the
        // other. The joined set becomes `nextSet`. Back go the new records,
        // where each frame came from (`from`: its index in `animation`, -1
        // for a frame the join brought) and copies of the files it added.
        // Joined again (the page's records changed meanwhile), it starts
        // from the frame set before the join, so the names come out the same.
        async join(animation, { at, place, nextSet }) {
            if (!other)
                return stale();
            const joined = new Map(other.base);
            const records = { header: animation.header, frames: animation.frames,
                              extensions: animation.extensions ?? [] };
            await self.flipset.insert(records, joined, at, other.animation, other.files, { place });
            const added = new Map([...joined].filter(([name]) => !other.base.has(name))
                .map(([name, bytes]) => [name, bytes.slice()]));
            let next = 0;
            const from = records.frames.map((f) => (added.has(f.filename) ? -1 : next++));
            const joining = other;
            replaceFiles(joined, nextSet);
            other = joining;
            return [{ animation: records, from, files: added, set }, [...added.values()].map((b) => b.buffer)];
        },
        // A frame set given whole: the set open before, after a cancelled split.
        async load(given, nextSet) {
            replaceFiles(new Map(given), nextSet);
            return [true, []];
        },
        // Assembles `control` (the page's records, or a control text typed
        // that reads as none) over the frame set `forSet`. Records keep what
        // a control text cannot say: play once, and the GIF's extensions.
        // The animation goes to the page for its preview, without a copy.
        async assemble(control, forSet) {
            if (forSet !== set)
                return stale();
            const result = await self.flipset.assemble(recordsOf(control), await heldFiles(), { view: true });
            if (!result.gif)
                return [{ ...result, preview: null }, []];
            const preview = previewCopy(result.gif);
            return [{ ...result, gif: null, preview }, [preview.buffer]];
        },
        // The animation a download gets: the records the page shows,
        // assembled again over the same set (the same records give the same bytes).
        async gif(control, forSet) {
            if (forSet !== set)
                return stale();
            const result = await self.flipset.assemble(recordsOf(control), await heldFiles());
            return [result, result.gif ? [result.gif.buffer] : []];
        },
        async parse(text) {
            return [await self.flipset.parse(text), []];
        },
        async format(animation) {
            return [await self.flipset.format(recordsOf(animation)), []];
        },
        // Runs the core's edit `name` on the page's records with `args`.
        // The page keeps its own id for every frame, which the core knows
        // nothing of: each frame goes in under a name of its own ("@3" for
        // the fourth), so the frames that come back name the frame each came
        // from (`from`, its index). removeRepeats compares the GIFs' bytes,
        // so it gets them under those names.
        async edit(name, given, args) {
            if (!EDITS.has(name))
                throw new TypeError(`no such edit: ${name}`);
            const animation = recordsOf(given);
            const names = animation.frames.map((f) => f.filename);
            const tagged = { header: animation.header, extensions: animation.extensions ?? [],
                             frames: animation.frames.map((f, i) => ({ ...f, filename: `@${i}` })) };
            let dependent;
            if (name === 'removeRepeats') {
                const own = await ownFiles();
                const given = new Map(names.map((file, i) => [`@${i}`, own.get(file)]));
                given.set(animation.header.filename, own.get(animation.header.filename));
                if ([...given.values()].some((bytes) => !bytes))
                    throw new Error('a frame names a GIF the frame set does not hold');
                dependent = await self.flipset.removeRepeats(tagged, given);
            } else {
                dependent = await self.flipset[name](tagged, ...args);
            }
            const from = tagged.frames.map((f) => Number(f.filename.slice(1)));
            const frames = tagged.frames.map((f, k) => ({ ...f, filename: names[from[k]] }));
            return [{ frames, from, extensions: tagged.extensions, dependent }, []];
        },
        // The frame set into the browser's storage, marked `mark` (see the
        // store), from here: cloning 20 MB
        // for it on the page's thread would stop the page for a while.
        // Not waited for: the calls behind it need not wait for the disk.
        async save(mark) {
            store.saveFiles(await ownFiles(), mark);
            return [true, []];
        },
        // The frame set kept in the browser's storage under `mark` becomes
        // set `nextSet`; copies go to the page. Null when none is kept.
        async restore(nextSet, mark) {
            const kept = await store.loadFiles(mark);
            if (!kept)
                return [null, []];
            replaceFiles(kept, nextSet);
            const [copies, transfer] = copiesOf(kept);
            return [copies, transfer];
        },
    };

    // What a call may tell the page while it runs: `progress(total, images)`
    // gives the core's onProgress for a split of `total` bytes holding
    // `images` images (as the page counted them), which sends how far the
    // split has got, from 0 to 1, once it is a hundredth further
    // (thousands of frames would otherwise send thousands of messages).
    // The core counts frames and the image data's bytes, which leave out
    // the headers and colour tables: the further of the two is told.
    function context(id) {
        return {
            progress: (total, images) => {
                let sent = -1;
                return (frames, bytes) => {
                    const done = Math.min(1, Math.max(frames / Math.max(images || 0, 1), bytes / Math.max(total, 1)));
                    const step = Math.floor(100 * done);
                    if (step > sent) {
                        sent = step;
                        self.postMessage({ id, progress: { frames, done } });
                        // Tests: a slow open, to be watched and cancelled half way.
                        const until = Date.now() + (delays.progress || 0);
                        while (Date.now() < until);
                    }
                };
            },
        };
    }

    // One call at a time, in the order they came: a call never sees the frame
    // set half replaced, and an assembly sent after a split runs after it.
    let queue = Promise.resolve();
    self.onmessage = (event) => {
        const { id, method, args } = event.data;
        // Tests: the pauses asked for, and the held calls let go, at once,
        // ahead of the calls waiting behind them.
        if (method === 'delay') {
            delays = args[0];
            self.postMessage({ id, result: true });
            return;
        }
        if (method === 'release') {
            const released = heldCalls;
            heldCalls = [];
            released.forEach((resolve) => resolve());
            self.postMessage({ id, result: released.length });
            return;
        }
        queue = queue.then(async () => {
            try {
                if (!Object.hasOwn(methods, method))
                    throw new TypeError(`no such call: ${method}`);
                if (delays[method])
                    await pause(method);
                const [result, transfer, after] = await methods[method].call(context(id), ...args);
                self.postMessage({ id, result }, transfer);
                // What a call leaves to do once the page has its answer.
                await after?.();
            } catch (error) {
                self.postMessage({ id, error: { name: error.name, message: error.message } });
            }
        });
    };
})();
