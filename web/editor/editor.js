// The frame editor: splits a GIF with flipset in a worker, lists its frames,
// edits them a selection at a time, and assembles the animation again after
// every edit. Pictures are never decoded here: the list shows each frame GIF
// as it is, and the preview lets the browser decode the animation.
// This file holds the state and the path of an edit (records -> assembly ->
// preview, with the control text formatted from the records for show); the
// parts of the page are in their own files:
//   editor-client.js   the worker's client      editor-list.js    the frame list
//   editor-actions.js  toolbar, keys, downloads editor-open.js    opening, joining
//   editor-picker.js   transparency picker      editor-store.js   the work kept
//   editor-preview.js  the animation's preview  editor-model.js   records and edits
'use strict';
(() => {
    const $ = (id) => document.getElementById(id);
    const M = self.EditorModel;

    const state = {
        name: 'animation.gif',
        files: new Map(),      // the GIFs the control file may name, by name
        animation: null,       // { header, frames, extensions }: the records shown, the core's
        unreadable: false,     // the control text typed reads as no records: it is assembled instead
        selection: new Set(),  // ids of the selected frames
        anchor: -1,            // where a shift-click range starts
        text: '',              // the control text assembled
        gif: false,            // whether `text` assembles without errors
        problems: [],
        urls: new Map(),       // data: URLs of the frame GIFs, by name
        info: new Map(),       // what the bytes of each frame GIF say, by name
        damaged: false,
        current: -1,           // the frame the preview shows
        dirty: false,          // edited since it was opened or last downloaded
        opened: 0,             // counts the GIFs opened: work begun on one ends when another opens
    };
    // Every part of the page reaches the others through E.
    const E = { state, history: M.history(), client: self.createClient(), store: self.createStore() };

    E.fileInfo = (name) => {
        if (!state.info.has(name)) {
            const bytes = state.files.get(name);
            state.info.set(name, { ...M.firstImage(bytes), screen: M.screenSize(bytes) });
        }
        return state.info.get(name);
    };

    // A data: URL rather than a blob's: each blob and object URL is a round
    // trip to the browser's own process, which took the list's first drawing
    // milliseconds a row (and far more on a busy machine).
    E.urlOf = (name) => {
        if (!state.urls.has(name) && state.files.has(name)) {
            const bytes = state.files.get(name);
            let binary = '';
            for (let at = 0; at < bytes.length; at += 0x8000)
                binary += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
            state.urls.set(name, `data:image/gif;base64,${btoa(binary)}`);
        }
        return state.urls.get(name) || '';
    };

    function screenSize() {
        const { header } = state.animation;
        const [width, height] = M.screenSize(state.files.get(header.filename));
        return [header.sizex > 0 ? header.sizex : width, header.sizey > 0 ? header.sizey : height];
    }

    E.isPartial = (frame) => M.partial(frame, E.fileInfo(frame.filename), screenSize());

    E.forgetFiles = () => {
        state.urls.clear();
        state.info.clear();
    };

    // ---- Reports and notes ----

    E.report = (text, failed) => {
        $('report').textContent = text;
        $('report').classList.toggle('failed', failed);
        document.body.dataset.reported = String(Number(document.body.dataset.reported || 0) + 1);
    };

    E.setNotes = (notes) => {
        state.notes = notes;
        $('notes').replaceChildren(...notes.map((text) => {
            const item = document.createElement('li');
            item.textContent = text;
            return item;
        }));
    };

    // Only what changes is set: each attribute set, even to the value it
    // had, makes the browser look at the field's style again.
    E.markProblem = (input, text) => {
        const wrong = text !== '';
        if (input.classList.contains('wraps') !== wrong)
            input.classList.toggle('wraps', wrong);
        if (input.getAttribute('aria-invalid') !== String(wrong))
            input.setAttribute('aria-invalid', String(wrong));
        if (input.title !== text)
            input.title = text;
    };

    // ---- Assembling ----

    let assembling = false;
    let again = false;
    // The control text of the records on show, once the worker has written
    // it (see E.show): a report waits for it, so that the report and the
    // text on show agree.
    let textReady = Promise.resolve();

    // What is assembled: the records, which keep play once and the GIF's
    // extensions, or the control text typed when it reads as none (its
    // report says why).
    const source = () => (state.unreadable ? state.text : state.animation);

    // Assembles the records on show; one run at a time, the newest last.
    E.assemble = () => E.client.busy(async () => {
        if (assembling) {
            again = true;
            return;
        }
        assembling = true;
        try {
            do {
                again = false;
                const control = source();
                if (state.problems.length) {
                    await textReady;
                    if (control !== source())
                        continue;
                    state.gif = false;
                    E.report(`Not assembled: the format would change these values.\n${
                        state.problems.slice(0, 8).map((p) => p.text).join('\n')}${
                        state.problems.length > 8 ? `\n… and ${state.problems.length - 8} more` : ''}`, true);
                    continue;
                }
                let result = await E.client.assemble(control);
                // Edited meanwhile, or assembled over a frame set since
                // replaced: the newer records are assembled next.
                if (control !== source() || result.stale)
                    continue;
                // The preview is what people wait for: it shows before the
                // text of these records is back from the worker, the report
                // once it is on show.
                if (result.status === 0 && result.preview) {
                    E.preview.show(result.preview).catch(() => {});
                    result = { ...result, preview: null };
                }
                await textReady;
                if (control !== source())
                    continue;
                // A report names lines of the text on show, which the
                // records' own text need not match line for line (a typed
                // text without the header comments): a failure is reported
                // as that text fails.
                if (result.status !== 0 && typeof control !== 'string' && state.text) {
                    const asTyped = await E.client.assemble(state.text);
                    if (control !== source() || asTyped.stale)
                        continue;
                    if (asTyped.status !== 0)
                        result = { ...asTyped, preview: null };
                }
                state.gif = result.status === 0;
                const frames = state.animation ? state.animation.frames.length : 0;
                // After a split that failed half way, what is assembled lacks the rest.
                const part = state.damaged ? ` (only those read before the fault in ${state.name})` : '';
                E.report(result.status === 0
                    ? `Assembled ${frames} frame${frames === 1 ? '' : 's'}${part}: no errors`
                    : `Assembled: ${result.text.trim()}${result.code === 14 ? `\n${
                        M.NO_COLOURS(state.name, 1).replace(/^1 image of \S+ has/, 'A frame has')}` : ''}`,
                    result.status !== 0);
                if (result.preview)
                    E.preview.show(result.preview).catch(() => {});
            } while (again);
        } finally {
            assembling = false;
            E.enableDownloads();
        }
    });

    E.enableDownloads = () => {
        $('download-gif').disabled = !state.gif;
        $('download-frames').disabled = state.files.size === 0 || state.problems.length > 0;
    };

    // ---- Changing the animation ----

    E.snapshot = () => ({ animation: state.animation, selection: new Set(state.selection) });

    // The records changed: the worker assembles them, then writes their
    // text (one call after the other), while this thread draws the list.
    // Records just opened (`edit` false) are assembled once the list is
    // drawn: the list's first drawing, a long one, and the worker's first
    // assembly of thousands of frames, at once, held each other up on two
    // cores (longest task at 998 frames 84 ms, median of four runs; 63 ms
    // with the assembly after).
    E.show = (animation, { focusText = false, edit = false } = {}) => E.client.busy(async () => {
        state.animation = animation;
        state.unreadable = false;
        state.problems = M.problems(animation);
        if (edit)
            state.dirty = true;
        E.notQuiet();
        // After an edit, the text is asked for once the assembly is on its
        // way: the worker answers in turn, and the preview is what people
        // wait for.
        let ask = null;
        const formatted = focusText ? null
            : new Promise((resolve) => { ask = resolve; }).then(() => E.client.format(animation));
        if (formatted) {
            textReady = formatted.then((text) => {
                if (state.animation === animation) {
                    state.text = text;
                    $('control').value = text;
                }
            }, () => {});
        }
        let assembled = edit ? E.assemble() : null;
        // The text and the list in a task of their own: the records' message,
        // which may have brought thousands of frames, took this one.
        await new Promise((resolve) => setTimeout(resolve, 0));
        ask?.();
        if (state.animation === animation) {
            E.render();
            keep();
        }
        if (!assembled) {
            // The frame drawn, or a tenth of a second in a page hidden, which draws none.
            await new Promise((resolve) => {
                requestAnimationFrame(() => setTimeout(resolve, 0));
                setTimeout(resolve, 100);
            });
            assembled = E.assemble();
        }
        if (formatted) {
            try {
                await formatted;
            } catch (error) {
                await assembled.catch(() => {});
                E.report(error.message, true);
                return;
            }
        }
        await assembled;
    });

    E.edited = (animation) => {
        E.history.record(E.snapshot());
        return E.show(animation, { edit: true });
    };

    // Runs an edit (editor-edits.js) on the selected frames (`selection`:
    // indexes, null for all): asks first when it breaks the picture of
    // frames that draw only part of the screen.
    E.apply = async (name, selection, ...args) => {
        if (!state.animation)
            return;
        let result;
        const base = state.animation;
        try {
            result = await E.edits.run(name, base, selection, ...args);
        } catch (error) {
            E.report(`Not changed: ${error.message}`, true);
            return;
        }
        // Changed meanwhile (another GIF opened, an undo): this edit was of records gone.
        if (state.animation !== base)
            return;
        if (result.broken && (!(await ask(breakText(result.broken), 'Go ahead')) || state.animation !== base))
            return;
        const ids = new Set(result.animation.frames.map((f) => f.id));
        for (const id of state.selection)
            if (!ids.has(id))
                state.selection.delete(id);
        await E.edited(result.animation);
    };

    // The selection as frame indexes.
    E.selected = () => state.animation.frames.flatMap((f, i) => (state.selection.has(f.id) ? [i] : []));

    function breakText(broken) {
        return `${broken} frame${broken === 1 ? '' : 's'} that draw${broken === 1 ? 's' : ''} only part of ` +
            'the screen would follow another frame than now, over which ' +
            `${broken === 1 ? 'it draws' : 'they draw'}, so the picture breaks. Go ahead anyway? (Undo puts it back.)`;
    }

    // The page's question in its dialog: resolves true for `go`, false for Cancel.
    function ask(text, go) {
        $('confirm-text').textContent = text;
        $('confirm-go').textContent = go;
        const dialog = $('confirm');
        return new Promise((resolve) => {
            const done = (answer) => {
                $('confirm-go').onclick = $('confirm-cancel').onclick = dialog.oncancel = null;
                dialog.close();
                resolve(answer);
            };
            $('confirm-go').onclick = () => done(true);
            $('confirm-cancel').onclick = () => done(false);
            dialog.oncancel = (event) => { event.preventDefault(); done(false); };
            dialog.showModal();
            $('confirm-cancel').focus();
        });
    }

    // Work not downloaded is lost only when people say so.
    E.mayDiscard = (what) => (!state.dirty ? Promise.resolve(true) : ask(
        `${state.name} has edits that were not downloaded. ${what} anyway? The edits and their undo ` +
        'history are then gone.', `${what}, losing the edits`));
    window.addEventListener('beforeunload', (event) => {
        if (state.dirty) {
            E.saveNow();
            E.store.flush();
            event.preventDefault();
            event.returnValue = '';
        }
    });
    document.addEventListener('visibilitychange', () => {
        if (document.hidden) {
            E.saveNow();
            E.store.flush();
        }
    });

    E.downloaded = () => {
        state.dirty = false;
        keep();
    };

    E.setFrame = (index, values) => {
        const frames = state.animation.frames.slice();
        frames[index] = M.changed(frames[index], values);
        return E.edited({ ...state.animation, frames });
    };

    E.setHeader = (values) => E.edited({ ...state.animation, header: { ...state.animation.header, ...values } });

    // The records a download assembles: see E.assemble.
    E.source = source;

    function restore(saved) {
        if (!saved)
            return;
        state.selection = saved.selection;
        E.show(saved.animation, { edit: true });
    }

    E.undo = () => restore(E.history.undo(E.snapshot()));
    E.redo = () => restore(E.history.redo(E.snapshot()));

    // ---- The work kept in the browser, and offered back ----

    function keep() {
        if (state.animation && !state.damaged)
            E.store.saveState({ name: state.name, animation: state.animation, selection: state.selection,
                                history: E.history.dump(), dirty: state.dirty, notes: state.notes || [],
                                saved: Date.now(), mark: state.mark });
    }
    // The frame set, new to the page, into the browser's storage under a
    // mark of its own, which the state written after it names.
    E.saved = () => {
        state.mark = `${Date.now()}-${Math.random()}`;
        keep();
        // A worker stopped on its way (a cancelled open) keeps nothing; the
        // page asks the new one again (see editor-open.js).
        return E.client.save(state.mark).then(() => {
            document.body.dataset.kept = String(Number(document.body.dataset.kept || 0) + 1);
        }, () => {});
    };

    // The frames of a GIF just opened or joined are kept once the page is
    // quiet: a second after the last edit, 3 s after the open at most.
    // Copying 20 MB of frames out of the module and writing them took the
    // worker 0.2 to 0.3 s, which the edits people made right after an open
    // waited for. A page hidden or left keeps them at once.
    const QUIET_MS = 1000;
    const MOST_MS = 3000;
    let unsaved = null;  // { timer, by }: the frames wait to be kept
    E.saveWhenQuiet = () => {
        clearTimeout(unsaved?.timer);
        unsaved = { timer: 0, by: Date.now() + MOST_MS };
        E.notQuiet();
    };
    // An edit: the frames wait for the page to be quiet again.
    E.notQuiet = () => {
        if (!unsaved)
            return;
        clearTimeout(unsaved.timer);
        unsaved.timer = setTimeout(E.saveNow, Math.max(0, Math.min(QUIET_MS, unsaved.by - Date.now())));
    };
    E.saveNow = () => {
        if (!unsaved)
            return Promise.resolve();
        clearTimeout(unsaved.timer);
        unsaved = null;
        return E.saved();
    };

    async function offerKept() {
        const kept = await E.store.load();
        // Work whose frames are not kept cannot come back: the page was left
        // before they were written, or they are another GIF's.
        if (!kept || state.animation || !(await E.store.hasFiles(kept.mark)))
            return;
        const when = new Date(kept.saved).toLocaleString();
        $('restore-text').textContent = `Your work on ${kept.name} (${kept.animation.frames.length} frames, ` +
            `${kept.dirty ? 'with edits not downloaded' : 'as downloaded'}, ${when}) is kept in this browser.`;
        $('restore').hidden = false;
        $('restore-go').onclick = () => E.client.busy(async () => {
            $('restore').hidden = true;
            const set = E.client.newSet();
            const files = await E.client.restore(set, kept.mark);
            if (!files) {
                E.report(`The frames of ${kept.name} are no longer kept in this browser.`, true);
                return;
            }
            E.client.set = set;
            E.forgetFiles();
            state.opened += 1;
            Object.assign(state, { name: kept.name, files, selection: kept.selection, mark: kept.mark,
                                   anchor: -1, current: -1, damaged: false, dirty: kept.dirty });
            E.history.load(kept.history);
            for (const saved of [...kept.history.past, ...kept.history.future, { animation: kept.animation }])
                M.idsFrom(saved.animation.frames);
            $('file-name').textContent = `${kept.name}: ${kept.animation.frames.length} frames`;
            E.setNotes(kept.notes);
            await E.show(kept.animation);
            state.dirty = kept.dirty;
        });
        $('restore-forget').onclick = () => {
            $('restore').hidden = true;
            E.store.forget();
        };
    }

    // ---- The parts ----

    E.edits = self.createEdits(E);
    E.list = self.createList(E);
    E.openPicker = (index, opener) => picker.open(index, opener);
    const picker = self.createPicker(E);
    const actions = self.createActions(E);
    const opener = self.createOpener(E);

    E.render = () => {
        const loaded = state.animation !== null;
        // Play once: no looping extension, so no count (typing one ends it).
        const once = loaded && state.animation.header.loopcount === null;
        $('screen-once').checked = once;
        $('screen-once').disabled = !loaded;
        for (const f of M.HEADER_FIELDS) {
            const input = $(`screen-${f}`);
            const value = loaded && state.animation.header[f] !== null ? String(state.animation.header[f]) : '';
            if (input.value !== value)
                input.value = value;
            input.disabled = !loaded;
            const reason = loaded ? M.problem(f, state.animation.header[f]) : '';
            E.markProblem(input, reason);
            $(`reason-${f}`).textContent = reason;
        }
        E.list.render();
        for (const id of actions.ACTION_IDS)
            $(id).disabled = !loaded;
        $('append-gif').disabled = !loaded;
        $('append-label').classList.toggle('disabled', !loaded);
        $('undo').disabled = !E.history.canUndo;
        $('redo').disabled = !E.history.canRedo;
        $('selection-count').textContent = `${state.selection.size} selected`;
        renderTiming();
    };

    // The animation's length and frame rate, in words.
    function renderTiming() {
        const frames = state.animation ? state.animation.frames : [];
        if (!frames.length) {
            $('timing').textContent = '';
            return;
        }
        // As browsers play it: under 2 hundredths counts as 10.
        const played = frames.reduce((sum, f) => sum + (f.delay < M.FASTEST ? 10 : f.delay), 0);
        const rate = (frames.length * 100) / played;
        $('timing').textContent = `${frames.length} frames, ${(played / 100).toFixed(2)} s once through, ` +
            `${rate.toFixed(rate < 10 ? 1 : 0)} frames a second on average`;
    }

    // ---- Preview ----

    E.preview = self.createPreview({
        canvas: $('preview-canvas'),
        image: $('preview'),
        stage: $('stage'),
        // A new animation on show: counted for the tests and the benchmark.
        onShown() {
            document.body.dataset.previewed = String(Number(document.body.dataset.previewed || 0) + 1);
        },
        onFrame(index, count) {
            $('frame-number').textContent = count ? `frame ${index + 1} of ${count}` : '';
            const old = state.current;
            state.current = index;
            E.list.refresh(old);
            E.list.refresh(index);
            for (const id of ['play', 'step-back', 'step-forward'])
                $(id).disabled = !E.preview.canControl;
        },
    });
    const paused = () => {
        $('play').textContent = 'Play';
        $('play').setAttribute('aria-pressed', 'false');
    };
    $('play').addEventListener('click', () => {
        E.preview.setPlaying(!E.preview.playing);
        $('play').textContent = E.preview.playing ? 'Pause' : 'Play';
        $('play').setAttribute('aria-pressed', String(E.preview.playing));
    });
    const step = (delta) => async () => {
        await E.preview.step(delta);
        paused();
        E.list.reveal(state.current);
    };
    $('step-back').addEventListener('click', step(-1));
    $('step-forward').addEventListener('click', step(1));
    // A row clicked: the preview stops at its frame.
    E.showFrame = async (index) => {
        await E.preview.goTo(index);
        paused();
    };
    $('zoom').addEventListener('change', () => E.preview.setZoom($('zoom').value));
    E.preview.setZoom('fit');

    // ---- Opening ----

    $('open-gif').addEventListener('change', (event) => {
        opener.openFile(event.target.files[0], false);
        event.target.value = '';
    });
    $('append-gif').addEventListener('change', (event) => {
        opener.openFile(event.target.files[0], true);
        event.target.value = '';
    });
    $('open-example').addEventListener('click', () => {
        const bytes = Uint8Array.from(atob(self.FLIPSET_EXAMPLE), (c) => c.charCodeAt(0));
        opener.openGif(new Blob([bytes], { type: 'image/gif' }), 'bounce.gif');
    });

    // A GIF dropped anywhere on the page opens, or joins the one open.
    document.addEventListener('dragover', (event) => {
        if (!E.list.dragging) {
            event.preventDefault();
            document.body.classList.add('drag-over');
        }
    });
    document.addEventListener('dragleave', () => document.body.classList.remove('drag-over'));
    document.addEventListener('drop', (event) => {
        document.body.classList.remove('drag-over');
        if (E.list.dragging) {
            E.list.endDrag();
            return;
        }
        event.preventDefault();
        opener.openFile(event.dataTransfer.files[0], true);
    });

    // Tests: the worker's calls slowed down, to force the orders a busy machine gives.
    // 'hold' keeps a call waiting until release().
    self.editorTest = { delay: (delays) => E.client.delay(delays), release: () => E.client.release(),
                        idle: () => E.client.idle() };

    E.list.measure();
    E.render();
    E.list.makeSpares();
    offerKept().finally(() => {
        document.body.dataset.ready = 'true';
    });
})();
