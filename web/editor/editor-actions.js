// The toolbar's actions on the selection and the whole animation, the screen
// fields, the control text, the keys, and the downloads. Every change of the
// frames comes from the core's edits, run in the worker (editor-edits.js).
'use strict';
(() => {
    function createActions(E) {
        const $ = (id) => document.getElementById(id);
        const M = self.EditorModel;
        const state = E.state;
        const number = (id) => Number($(id).value);
        const frames = () => state.animation.frames;
        const all = () => new Set(frames().map((f) => f.id));

        function delayValue() {
            return Math.round(number('delay-value') * Number($('delay-unit').value));
        }

        // [button, what it does]; each needs an animation open.
        const actions = {
            'select-all': () => { state.selection = all(); E.render(); },
            'select-none': () => { state.selection.clear(); E.render(); },
            'select-nth': () => {
                const n = number('nth-value');
                if (n >= 1)
                    state.selection = new Set(frames().filter((f, i) => (i + 1) % n === 0).map((f) => f.id));
                E.render();
            },
            'select-range': () => {
                const chosen = M.parseRange($('range-value').value, frames().length);
                $('range-value').setAttribute('aria-invalid', String(!chosen));
                $('range-reason').textContent = chosen ? ''
                    : `Type frame numbers from 1 to ${frames().length}, as "2-5, 9".`;
                if (chosen) {
                    state.selection = new Set(frames().filter((f, i) => chosen.has(i)).map((f) => f.id));
                    E.render();
                }
            },
            'delete-selected': () => state.selection.size && E.apply('dropFrames', E.selected()),
            'duplicate-selected': () => state.selection.size && E.apply('duplicate', E.selected()),
            'reverse': () => E.apply('reverse', state.selection.size ? E.selected() : null),
            'move-selected': () => {
                const to = number('move-to');
                if (state.selection.size && Number.isInteger(to) && to >= 1 && to <= frames().length + 1)
                    E.apply('move', E.selected(), to - 1);
            },
            'delay-selected': () => state.selection.size && E.apply('setDelay', E.selected(), delayValue()),
            'delay-all': () => E.apply('setDelay', null, delayValue()),
            'skip-apply': () => {
                const n = number('skip-value');
                if (n >= 2)
                    E.apply('dropFrames', frames().flatMap((f, i) => ((i + 1) % n === 0 ? [i] : [])), { keepTime: true });
            },
            'ping-pong': () => E.apply('pingPong', null),
            'repeats-remove': () => E.apply('removeRepeats', null),
            'speed-apply': () => number('speed-value') > 0 && E.apply('retime', null, number('speed-value') / 100),
            'rate-apply': () => number('rate-value') > 0 && E.apply('setRate', null, number('rate-value')),
            // The length asked for: the speed that gives it.
            'length-apply': () => {
                const total = frames().reduce((sum, f) => sum + f.delay, 0);
                const wanted = Math.round(number('length-value') * 100);
                if (wanted > 0 && total > 0)
                    E.apply('retime', null, total / wanted);
            },
        };
        for (const [id, action] of Object.entries(actions))
            $(id).addEventListener('click', () => state.animation && action());
        const ACTION_IDS = Object.keys(actions);

        const showDelayWords = () => {
            const d = delayValue();
            $('delay-words').textContent = Number.isFinite(d) ? `= ${d} hundredths, ${E.list.delayWords(d)}` : '';
        };
        $('delay-value').addEventListener('input', showDelayWords);
        $('delay-unit').addEventListener('change', showDelayWords);
        showDelayWords();

        // ---- Undo, and the keys ----

        // Fields typed into and not yet taken: Ctrl+Z there undoes the typing.
        const typed = new WeakSet();
        document.addEventListener('input', (event) => typed.add(event.target));
        document.addEventListener('change', (event) => typed.delete(event.target));
        $('undo').addEventListener('click', E.undo);
        $('redo').addEventListener('click', E.redo);
        document.addEventListener('keydown', (event) => {
            if (!(event.ctrlKey || event.metaKey) || event.altKey || event.target.id === 'control')
                return;
            const key = event.key.toLowerCase();
            if (key === 's') {
                event.preventDefault();
                if (event.shiftKey)
                    downloadFrames();
                else
                    downloadGif();
                return;
            }
            if (typed.has(event.target))
                return;  // the field's own undo
            if (key === 'z' && !event.shiftKey)
                E.undo();
            else if (key === 'y' || (key === 'z' && event.shiftKey))
                E.redo();
            else
                return;
            event.preventDefault();
        });

        // ---- The screen fields ----

        for (const f of M.HEADER_FIELDS) {
            $(`screen-${f}`).addEventListener('change', (event) => {
                const value = Number(event.target.value);
                if (event.target.value.trim() === '' || !Number.isInteger(value)) {
                    event.target.value = String(state.animation.header[f] ?? '');
                    return;
                }
                if (value !== state.animation.header[f])
                    E.setHeader({ [f]: value });
            });
        }

        // Play once: no looping extension. Unticked, it plays for ever (0).
        $('screen-once').addEventListener('change', (event) => {
            if (state.animation)
                E.setHeader({ loopcount: event.target.checked ? null : 0 });
        });

        // ---- The control text typed: the list follows it where it can be read ----

        // The records of a control text typed, with what a control text
        // cannot say kept from the records before: play once (the text
        // says 0 for it; another count typed ends it) and the GIF's
        // extensions, none past the last frame.
        function typedRecords(parsed, frames) {
            const before = state.animation;
            const header = { ...parsed.header };
            if (before && before.header.loopcount === null && header.loopcount === 0)
                header.loopcount = null;
            const extensions = (before?.extensions ?? []).map((e) =>
                (e.before > frames.length ? { ...e, before: frames.length } : e));
            return { header, frames, extensions };
        }

        // Thousands of lines in the box take the browser a long layout at
        // every change of its value (wrap=off: each line is measured), even
        // out of view: the page's own margin for skipping content is wide.
        // Out of view and without the focus, the box's contents are not laid
        // out (content-visibility); its value is kept current all the same.
        const control = $('control');
        let inView = false;
        const skipLayout = () => control.classList.toggle('skipped', !inView && document.activeElement !== control);
        new IntersectionObserver(([entry]) => {
            inView = entry.isIntersecting;
            skipLayout();
        }, { rootMargin: '200px 0px' }).observe(control);
        control.addEventListener('focus', skipLayout);
        control.addEventListener('blur', skipLayout);

        let typing = 0;
        function controlTyped() {
            typing = 0;
            return E.client.busy(async () => {
                const text = $('control').value;
                const opened = state.opened;
                state.text = text;
                const parsed = (await E.client.parse(text)).animation;
                // Another GIF opened meanwhile: this text was for the one before.
                if (opened !== state.opened)
                    return;
                if (parsed && text === $('control').value) {
                    const old = state.animation ? state.animation.frames : [];
                    // Rows whose record reads the same keep it, and are not redrawn.
                    const same = (a, b) => a && a.filename === b.filename && M.FRAME_FIELDS.every((f) => a[f] === b[f]);
                    const list = parsed.frames.map((f, i) => (same(old[i], f) ? old[i] : M.withId(f)));
                    E.history.record(E.snapshot());
                    await E.show(typedRecords(parsed, list), { focusText: true, edit: true });
                } else {
                    state.unreadable = true;
                    await E.assemble();
                }
            });
        }
        $('control').addEventListener('input', () => {
            clearTimeout(typing);
            typing = setTimeout(controlTyped, 150);
        });

        // What is typed and not yet taken is taken now: a download gets what
        // the page shows, whether the field loses the focus first or not.
        function commitPending() {
            const active = document.activeElement;
            if (active && active.matches('input[type=number], select') && typed.has(active))
                active.dispatchEvent(new Event('change', { bubbles: true }));
            if (typing) {
                clearTimeout(typing);
                controlTyped();
            }
        }

        // ---- Downloads ----

        function download(bytes, name, type) {
            const url = URL.createObjectURL(new Blob([bytes], { type }));
            const link = document.createElement('a');
            link.href = url;
            link.download = name;
            document.body.append(link);
            link.click();
            link.remove();
            setTimeout(() => URL.revokeObjectURL(url), 1000);
        }

        const baseName = () => state.name.replace(/\.gif$/i, '');

        // Waits for every edit on its way to be assembled, then gives the
        // animation of the text on show.
        async function settled() {
            commitPending();
            $('downloads').setAttribute('aria-busy', 'true');
            try {
                await E.client.idle();
            } finally {
                $('downloads').setAttribute('aria-busy', 'false');
            }
            return state.animation && state.problems.length === 0;
        }

        async function downloadGif() {
            if (!(await settled()) || !state.gif)
                return;
            const result = await E.client.gif(E.source());
            if (result.gif) {
                download(result.gif, `${baseName()}-edited.gif`, 'image/gif');
                E.downloaded();
            }
        }

        async function downloadFrames() {
            if (!(await settled()) || state.files.size === 0)
                return;
            const entries = { '_000_.ctr': new TextEncoder().encode(state.text) };
            for (const [name, bytes] of state.files)
                entries[name] = bytes;
            // Stored, not compressed: GIFs are compressed already.
            download(fflate.zipSync(entries, { level: 0 }), `${baseName()}-frames.zip`, 'application/zip');
            E.downloaded();
        }

        $('download-gif').addEventListener('click', downloadGif);
        $('download-frames').addEventListener('click', downloadFrames);

        return { ACTION_IDS };
    }
    self.createActions = createActions;
})();
