// The frame editor: splits a GIF with flipset in a worker, lists its frames,
// edits them a selection at a time, and assembles the animation again after
// every edit. Pictures are never decoded here: the list shows each frame GIF
// as it is, and the preview lets the browser decode the animation.
'use strict';
(() => {
    const $ = (id) => document.getElementById(id);
    const M = self.EditorModel;

    // ---- The worker ------------------------------------------------------------

    const worker = new Worker(URL.createObjectURL(
        new Blob([self.FLIPSET_WORKER_SOURCE], { type: 'text/javascript' })));
    const pending = new Map();
    let calls = 0;
    worker.onmessage = ({ data }) => {
        const { resolve, reject } = pending.get(data.id);
        pending.delete(data.id);
        if (data.error)
            reject(Object.assign(new Error(data.error.message), { name: data.error.name }));
        else
            resolve(data.result);
    };
    const call = (method, args, transfer = []) => new Promise((resolve, reject) => {
        pending.set(++calls, { resolve, reject });
        worker.postMessage({ id: calls, method, args }, transfer);
    });
    const api = {
        // The GIF's bytes go to the worker, not copied: the page is done with them.
        split: (gif, options) => call('split', [gif, options], [gif.buffer]),
        assemble: (control) => call('assemble', [control]),
        lastGif: () => call('lastGif', []),
        // The core's own reader and writer of control files.
        parse: (text) => call('parse', [text]),
        format: (animation) => call('format', [plain(animation)]),
    };

    // The records as the API knows them, without the page's own keys.
    function plain({ header, frames }) {
        return {
            header,
            frames: frames.map(({ id, origin, ...record }) => record),
        };
    }

    // ---- State -------------------------------------------------------------------

    const state = {
        name: 'animation.gif',
        files: new Map(),      // the GIFs the control file may name, by name
        animation: null,       // { header, frames }: the records shown
        selection: new Set(),  // ids of the selected frames
        anchor: -1,            // where a shift-click range starts
        text: '',              // the control text assembled
        gif: false,            // whether the worker holds the animation assembled from `text`
        problems: [],
        urls: new Map(),       // object URLs of the frame GIFs, by name
        info: new Map(),       // what the bytes of each frame GIF say, by name
        damaged: false,
        current: -1,           // the frame the preview shows
    };
    const history = M.history();

    function fileInfo(name) {
        if (!state.info.has(name)) {
            const bytes = state.files.get(name);
            state.info.set(name, { ...M.firstImage(bytes), screen: M.screenSize(bytes) });
        }
        return state.info.get(name);
    }

    function urlOf(name) {
        if (!state.urls.has(name) && state.files.has(name))
            state.urls.set(name, URL.createObjectURL(new Blob([state.files.get(name)], { type: 'image/gif' })));
        return state.urls.get(name) || '';
    }

    function screenSize() {
        const { header } = state.animation;
        const [width, height] = M.screenSize(state.files.get(header.filename));
        return [header.sizex > 0 ? header.sizex : width, header.sizey > 0 ? header.sizey : height];
    }

    function isPartial(frame) {
        return M.partial(frame, fileInfo(frame.filename), screenSize());
    }

    // ---- Reports and notes -----------------------------------------------------

    function report(text, failed) {
        $('report').textContent = text;
        $('report').classList.toggle('failed', failed);
        document.body.dataset.reported = String(Number(document.body.dataset.reported || 0) + 1);
    }

    function setNotes(notes) {
        $('notes').replaceChildren(...notes.map((text) => {
            const item = document.createElement('li');
            item.textContent = text;
            return item;
        }));
    }

    // ---- Assembling ------------------------------------------------------------

    let assembling = false;
    let again = false;

    // Assembles the current text; one run at a time, the newest text last.
    async function assemble() {
        if (assembling) {
            again = true;
            return;
        }
        assembling = true;
        try {
            do {
                again = false;
                const text = state.text;
                if (state.problems.length) {
                    state.gif = null;
                    report(`Not assembled: the format would change these values.\n${
                        state.problems.slice(0, 8).map((p) => p.text).join('\n')}${
                        state.problems.length > 8 ? `\n… and ${state.problems.length - 8} more` : ''}`, true);
                    continue;
                }
                const result = await api.assemble(text);
                if (text !== state.text)
                    continue;  // edited meanwhile: the newer text is assembled next
                state.gif = result.status === 0;
                const frames = state.animation ? state.animation.frames.length : 0;
                // After a split that failed half way, what is assembled lacks the rest.
                const part = state.damaged ? ` (only those read before the fault in ${state.name})` : '';
                report(result.status === 0
                    ? `Assembled ${frames} frame${frames === 1 ? '' : 's'}${part}: no errors`
                    : `Assembled: ${result.text.trim()}`, result.status !== 0);
                if (result.preview)
                    preview.show(result.preview).catch(() => {});
            } while (again);
        } finally {
            assembling = false;
            $('download-gif').disabled = !state.gif;
            $('download-frames').disabled = state.files.size === 0 || state.problems.length > 0;
        }
    }

    // ---- Changing the animation --------------------------------------------------

    function snapshot() {
        return { animation: state.animation, selection: new Set(state.selection) };
    }

    // The records changed: the text follows them, then the list and the animation.
    async function show(animation, { focusText = false } = {}) {
        state.animation = animation;
        state.problems = M.problems(animation);
        if (!focusText) {
            try {
                state.text = await api.format(animation);
            } catch (error) {
                report(error.message, true);
                return;
            }
        }
        // The worker assembles while this thread lays out the text and the list.
        const assembled = assemble();
        if (!focusText)
            $('control').value = state.text;
        render();
        await assembled;
    }

    function edited(animation) {
        history.record(snapshot());
        return show(animation);
    }

    // An edit of the frames' order or number: asks first when it breaks the
    // picture of frames that draw only part of the screen.
    async function reordered(frames) {
        const broken = M.brokenBy(state.animation.frames, frames, isPartial);
        if (broken.length && !(await confirmBreak(broken)))
            return;
        const ids = new Set(frames.map((f) => f.id));
        for (const id of state.selection)
            if (!ids.has(id))
                state.selection.delete(id);
        await edited({ header: state.animation.header, frames });
    }

    function confirmBreak(broken) {
        const list = broken.length > 6 ? `${broken.slice(0, 6).join(', ')} and ${broken.length - 6} more`
                                        : broken.join(', ');
        $('confirm-text').textContent =
            `Frame${broken.length === 1 ? '' : 's'} ${list} draw${broken.length === 1 ? 's' : ''} only ` +
            'part of the screen, over the frame shown before. After this change that is a different ' +
            'frame, so the picture breaks. Go ahead anyway? (Undo puts it back.)';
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

    function setFrame(index, values) {
        const frames = state.animation.frames.slice();
        frames[index] = M.changed(frames[index], values);
        return edited({ header: state.animation.header, frames });
    }

    function setHeader(values) {
        return edited({ header: { ...state.animation.header, ...values }, frames: state.animation.frames });
    }

    function restore(saved) {
        if (!saved)
            return;
        state.selection = saved.selection;
        show(saved.animation);
    }

    const undo = () => restore(history.undo(snapshot()));
    const redo = () => restore(history.redo(snapshot()));

    // ---- The screen fields ---------------------------------------------------

    function renderScreen() {
        for (const f of M.HEADER_FIELDS) {
            const input = $(`screen-${f}`);
            const value = state.animation ? String(state.animation.header[f]) : '';
            if (input.value !== value)
                input.value = value;
            input.disabled = !state.animation;
            markProblem(input, state.animation ? M.problem(f, state.animation.header[f]) : '');
        }
    }

    function markProblem(input, text) {
        input.classList.toggle('wraps', text !== '');
        input.setAttribute('aria-invalid', String(text !== ''));
        input.title = text;
    }

    // ---- The frame list: only the rows in view are drawn ------------------------

    const DISPOSALS = ['unspecified', 'keep', 'restore background', 'restore previous',
                       'other (4)', 'other (5)', 'other (6)', 'other (7)'];
    const list = $('frame-list');
    const rows = new Map();  // index -> row element
    let rowHeight = 0;

    function delayWords(hundredths) {
        if (!Number.isFinite(hundredths))
            return '';
        return hundredths < 100 ? `${hundredths * 10} ms` : `${hundredths / 100} s`;
    }

    function numberInput(field) {
        const input = document.createElement('input');
        input.type = 'number';
        input.dataset.field = field;
        return input;
    }

    function checkbox(field) {
        const input = document.createElement('input');
        input.type = 'checkbox';
        input.dataset.field = field;
        return input;
    }

    function button(text, action, className) {
        const b = document.createElement('button');
        b.type = 'button';
        b.textContent = text;
        b.dataset.action = action;
        if (className)
            b.className = className;
        return b;
    }

    // A row is made once and refilled as it shows other frames, so a control
    // with the focus stays where it is.
    function makeRow() {
        const row = document.createElement('div');
        row.className = 'row';
        row.setAttribute('role', 'listitem');
        row.draggable = true;
        const select = checkbox('select');
        const number = document.createElement('span');
        number.className = 'number';
        const thumb = document.createElement('img');
        thumb.alt = '';
        thumb.className = 'thumb';
        thumb.loading = 'lazy';
        const name = document.createElement('span');
        name.className = 'name';
        const disposal = document.createElement('select');
        disposal.dataset.field = 'disposal';
        DISPOSALS.forEach((text, value) => disposal.add(new Option(text, String(value))));
        const delay = numberInput('delay');
        const words = document.createElement('span');
        words.className = 'words';
        const swatch = button('', 'pick', 'swatch');
        const transpar = numberInput('transpar');
        const cells = [
            [select], [number, thumb, name], [numberInput('posx')], [numberInput('posy')],
            [checkbox('localcolor')], [disposal], [checkbox('input')], [delay, words],
            [swatch, transpar],
            [button('↑', 'up'), button('↓', 'down'), button('Duplicate', 'duplicate'),
             button('Delete', 'delete')],
        ];
        // Names for the narrow layout, where the list has no column headings.
        const names = ['', '', 'x', 'y', 'own colours', 'after showing', 'wait for input', 'delay', 'transparent', ''];
        for (const [i, parts] of cells.entries()) {
            const cell = document.createElement('span');
            cell.className = `cell cell-${parts[0].dataset.field || parts[0].dataset.action || parts[0].className}`;
            cell.dataset.label = names[i];
            cell.append(...parts);
            row.append(cell);
        }
        return row;
    }

    function fillRow(row, frame, index, count) {
        const n = index + 1;
        const selected = state.selection.has(frame.id);
        const partial = isPartial(frame);
        const current = index === state.current;
        const key = `${n}/${count}/${selected}/${partial}/${current}`;
        if (row.frame === frame && row.key === key)
            return;
        // Only a new record changes what the fields show: a row that is just
        // marked (selected, shown in the preview) keeps what is being typed.
        const fresh = row.frame !== frame;
        row.frame = frame;
        row.key = key;
        row.dataset.index = String(index);
        row.style.transform = `translateY(${index * rowHeight}px)`;
        row.setAttribute('aria-posinset', String(n));
        row.setAttribute('aria-setsize', String(count));
        row.classList.toggle('selected', selected);
        row.classList.toggle('current', current);
        if (current)
            row.setAttribute('aria-current', 'true');
        else
            row.removeAttribute('aria-current');
        for (const control of row.querySelectorAll('[data-field]')) {
            const f = control.dataset.field;
            const label = { select: 'Select frame', localcolor: 'own colours', input: 'wait for input' };
            control.setAttribute('aria-label', f === 'select' ? `Select frame ${n}`
                                 : `Frame ${n} ${label[f] || f}`);
            if (f === 'select') {
                control.checked = selected;
                continue;
            }
            const value = frame[f];
            if (!fresh)
                continue;
            if (control.type === 'checkbox')
                control.checked = value !== 0;
            else if (String(control.value) !== String(value))
                control.value = control.tagName === 'SELECT' ? String(value & 7) : String(value);
            markProblem(control, M.problem(f, value));
        }
        for (const b of row.querySelectorAll('[data-action]')) {
            const what = { up: `Move frame ${n} up`, down: `Move frame ${n} down`,
                           duplicate: `Duplicate frame ${n}`, delete: `Delete frame ${n}` };
            if (b.dataset.action === 'pick') {
                const table = M.colourTable(state.files.get(frame.filename));
                const info = fileInfo(frame.filename);
                const index = frame.transpar === -1 ? info.transparent : frame.transpar;
                const colour = index >= 0 && index < table.length ? table[index] : null;
                b.style.background = colour ? `rgb(${colour.join(',')})` : '';
                b.classList.toggle('none', !colour);
                b.setAttribute('aria-label', `Frame ${n} transparent colour: ${
                    colour ? `index ${index}, #${colour.map((c) => c.toString(16).padStart(2, '0')).join('')}`
                           : 'none'}. Pick from the frame's colours`);
            } else {
                b.setAttribute('aria-label', what[b.dataset.action]);
            }
        }
        row.querySelector('.number').textContent = String(n);
        row.querySelector('.thumb').src = urlOf(frame.filename);
        const name = row.querySelector('.name');
        name.textContent = frame.filename;
        if (partial) {
            const badge = document.createElement('span');
            badge.className = 'badge';
            badge.textContent = 'part';
            badge.title = 'Draws only part of the screen: the frame before shows through';
            name.append(' ', badge);
        }
        row.querySelector('.words').textContent = delayWords(frame.delay);
    }

    function renderList() {
        const frames = state.animation ? state.animation.frames : [];
        const inner = $('frame-rows');
        // Sizes are read when they change, not on every edit: a read makes
        // the browser lay out the page there and then.
        if (!rowHeight)
            measure();
        inner.style.height = `${frames.length * rowHeight}px`;
        const top = listTop;
        const first = Math.max(0, Math.floor(top / rowHeight) - 4);
        const last = Math.min(frames.length, Math.ceil((top + listHeight) / rowHeight) + 4);
        const focused = document.activeElement?.closest?.('.row');
        for (const [index, row] of rows) {
            if (index >= first && index < last)
                continue;
            // A row out of view leaves, unless the focus is in it.
            if (row === focused && index < frames.length)
                continue;
            row.remove();
            rows.delete(index);
        }
        for (let i = first; i < last; ++i) {
            let row = rows.get(i);
            if (!row) {
                row = makeRow();
                // In the order of the frames, so that Tab goes from one to the next.
                let next = null;
                for (const [index, other] of rows)
                    if (index > i && (next === null || index < Number(next.dataset.index)))
                        next = other;
                rows.set(i, row);
                row.dataset.index = String(i);
                inner.insertBefore(row, next);
            }
            fillRow(row, frames[i], i, frames.length);
        }
        for (const [index, row] of rows)
            if (index < frames.length)
                fillRow(row, frames[index], index, frames.length);
    }

    function render() {
        renderScreen();
        renderList();
        const loaded = state.animation !== null;
        for (const id of ['select-all', 'select-none', 'select-nth', 'delete-selected', 'duplicate-selected',
                          'reverse', 'delay-selected', 'delay-all', 'skip-apply', 'ping-pong', 'speed-apply'])
            $(id).disabled = !loaded;
        $('append-gif').disabled = !loaded;
        $('append-label').classList.toggle('disabled', !loaded);
        $('undo').disabled = !history.canUndo;
        $('redo').disabled = !history.canRedo;
        $('selection-count').textContent = `${state.selection.size} selected`;
    }

    let listHeight = 0;
    let listTop = 0;
    function measure() {
        rowHeight = parseFloat(getComputedStyle(list).getPropertyValue('--row-height')) || 44;
        // The list's box grows with its rows up to its largest height.
        listHeight = Math.max(list.clientHeight, parseFloat(getComputedStyle(list).maxHeight) || 0);
    }
    list.addEventListener('scroll', () => {
        listTop = list.scrollTop;
        requestAnimationFrame(renderList);
    }, { passive: true });
    window.addEventListener('resize', () => {
        measure();
        for (const row of rows.values())
            row.key = '';
        renderList();
    });

    function rowIndex(element) {
        const row = element.closest('.row');
        return row ? Number(row.dataset.index) : -1;
    }

    function select(index, on, range) {
        const frames = state.animation.frames;
        if (range && state.anchor >= 0) {
            const [a, b] = [Math.min(state.anchor, index), Math.max(state.anchor, index)];
            for (let i = a; i <= b; ++i)
                if (on)
                    state.selection.add(frames[i].id);
                else
                    state.selection.delete(frames[i].id);
        } else if (on) {
            state.selection.add(frames[index].id);
        } else {
            state.selection.delete(frames[index].id);
        }
        state.anchor = index;
        render();
    }

    // One listener for every row: what changed, in which row.
    $('frame-rows').addEventListener('click', (event) => {
        const target = event.target;
        const index = rowIndex(target);
        if (index < 0)
            return;
        if (target.dataset.field === 'select') {
            select(index, target.checked, event.shiftKey);
            return;
        }
        const frames = state.animation.frames;
        switch (target.dataset?.action) {
        case 'up': reordered(M.edits.move(frames, index, index - 1)); break;
        case 'down': reordered(M.edits.move(frames, index, index + 1)); break;
        case 'duplicate': edited({ header: state.animation.header,
                                   frames: M.edits.duplicateSelected(frames, new Set([frames[index].id])) }); break;
        case 'delete': reordered(M.edits.deleteSelected(frames, new Set([frames[index].id]))); break;
        case 'pick': openPicker(index, target); break;
        default: break;
        }
    });

    $('frame-rows').addEventListener('change', (event) => {
        const target = event.target;
        const index = rowIndex(target);
        const f = target.dataset.field;
        if (index < 0 || !f || f === 'select')
            return;
        let value;
        if (target.type === 'checkbox')
            value = target.checked ? 1 : 0;
        else if (target.value.trim() === '' || !Number.isInteger(Number(target.value)))
            value = state.animation.frames[index][f];  // not a number: the field shows the value kept
        else
            value = Number(target.value);
        if (value === state.animation.frames[index][f]) {
            target.value = String(value);
            return;
        }
        setFrame(index, { [f]: value });
    });

    // Rows dragged onto rows move.
    let dragged = -1;
    $('frame-rows').addEventListener('dragstart', (event) => {
        dragged = rowIndex(event.target);
        event.dataTransfer.effectAllowed = 'move';
        event.dataTransfer.setData('text/plain', String(dragged));
    });
    $('frame-rows').addEventListener('dragover', (event) => {
        if (dragged >= 0)
            event.preventDefault();
    });
    $('frame-rows').addEventListener('drop', (event) => {
        const to = rowIndex(event.target);
        event.preventDefault();
        event.stopPropagation();
        if (dragged >= 0 && to >= 0 && dragged !== to)
            reordered(M.edits.move(state.animation.frames, dragged, to));
        dragged = -1;
    });

    // ---- Transparency from the frame's colour table ---------------------------

    let picking = -1;
    let pickerReturn = null;

    function openPicker(index, opener) {
        picking = index;
        pickerReturn = opener;
        const frame = state.animation.frames[index];
        const table = M.colourTable(state.files.get(frame.filename));
        $('picker-heading').textContent = `Transparent colour of frame ${index + 1}`;
        $('swatches').replaceChildren(...table.map((colour, i) => {
            const hex = `#${colour.map((c) => c.toString(16).padStart(2, '0')).join('')}`;
            const b = document.createElement('button');
            b.type = 'button';
            b.className = 'swatch';
            b.style.background = hex;
            b.dataset.index = String(i);
            b.setAttribute('aria-label', `Colour ${i}, ${hex}`);
            b.setAttribute('aria-pressed', String(frame.transpar === i));
            return b;
        }));
        $('picker-offer').hidden = true;
        $('picker').showModal();
    }

    async function pick(value) {
        const index = picking;
        await setFrame(index, { transpar: value });
        const frame = state.animation.frames[index];
        // Frames that let what is under them show through pile up unless the
        // one before is cleared: offer that where it is not.
        $('picker-offer').hidden = !(value >= 0 && (frame.disposal & 7) < 2);
        for (const b of $('swatches').children)
            b.setAttribute('aria-pressed', String(Number(b.dataset.index) === value));
    }

    $('swatches').addEventListener('click', (event) => {
        if (event.target.dataset.index !== undefined)
            pick(Number(event.target.dataset.index));
    });
    $('picker-none').addEventListener('click', () => pick(-2));
    $('picker-gif').addEventListener('click', () => pick(-1));
    $('picker-dispose').addEventListener('click', async () => {
        await setFrame(picking, { disposal: 2 });
        $('picker-offer').hidden = true;
    });
    $('picker-close').addEventListener('click', () => $('picker').close());
    $('picker').addEventListener('close', () => pickerReturn?.isConnected && pickerReturn.focus());

    // ---- Opening and appending ---------------------------------------------------

    // What the page can say about a GIF before splitting it; null when it is refused.
    function survey(bytes, name) {
        const found = M.survey(bytes);
        if (found.images > M.MOST_IMAGES) {
            report(`${name} has ${found.images} images. A GIF with 999 images or more cannot be ` +
                   'edited here: flipset splits at most 998, and an edit would silently lose the rest. ' +
                   'Nothing was opened.', true);
            return null;
        }
        return found;
    }

    function keptNotes(found, name) {
        const notes = [];
        if (found.loopCount === null)
            notes.push(`${name} plays once. An animation made here always carries a looping extension, ` +
                       'so it cannot play just once: it now repeats for ever (0); 1 plays it twice in most browsers.');
        const dropped = [];
        if (found.comments)
            dropped.push(`${found.comments} comment${found.comments === 1 ? '' : 's'}`);
        if (found.otherExtensions)
            dropped.push(`${found.otherExtensions} other extension${found.otherExtensions === 1 ? '' : 's'}`);
        if (dropped.length)
            notes.push(`${name}'s ${dropped.join(' and ')} (text or data beside the pictures) will not be ` +
                       'kept: the control file has no place for them.');
        return notes;
    }

    async function splitGif(bytes, name, options, found = survey(bytes, name)) {
        if (!found)
            return null;
        // Said while the worker splits; not a report of a run.
        $('report').textContent = `Opening ${name}…`;
        $('report').classList.remove('failed');
        const parts = await api.split(bytes, options);
        const files = new Map([...parts.files].filter(([file]) => file !== '_000_.ctr'));
        const parsed = parts.animation;
        // The records hold the input's own count, null when it plays once;
        // the page writes a control text, which cannot say "play once": 0.
        const { loopCount } = parts;
        if (parsed && parsed.header.loopcount === null)
            parsed.header.loopcount = 0;
        const animation = parsed && {
            header: parsed.header, frames: parsed.frames.map(M.withId),
        };
        return { parts, files, animation, found: { ...found, loopCount } };
    }

    function forgetFiles() {
        for (const url of state.urls.values())
            URL.revokeObjectURL(url);
        state.urls.clear();
        state.info.clear();
    }

    async function openGif(bytes, name, file) {
        // The GIF as opened plays at once; the animation assembled from its
        // split takes its place when the worker is done.
        const surveyed = survey(bytes, name);
        if (surveyed)
            preview.showOpened(file);
        const split = await splitGif(bytes, name, { prefix: '', replace: true }, surveyed);
        if (!split)
            return;
        const { parts, files, animation, found } = split;
        forgetFiles();
        history.clear();
        state.name = name;
        state.files = files;
        state.selection.clear();
        state.anchor = -1;
        state.current = -1;
        state.damaged = parts.status !== 0;
        const count = animation ? animation.frames.length : 0;
        $('file-name').textContent = `${name}: ${count} frame${count === 1 ? '' : 's'}`;
        const notes = keptNotes(found, name);
        if (parts.status !== 0) {
            // What the command line keeps after a failure: the frames so far,
            // listed in the control file as far as it was written.
            notes.unshift(`${name} could not be read to its end: only the ${count} frames before the ` +
                          'fault are here. Whatever is assembled from them lacks the rest.');
            setNotes(notes);
            state.animation = animation;
            state.problems = animation ? M.problems(animation) : [];
            state.text = parts.control ?? '';
            $('control').value = state.text;
            state.gif = null;
            preview.clear();
            render();
            report(`Split: ${parts.text.trim()}`, true);
            $('download-gif').disabled = true;
            $('download-frames').disabled = state.files.size === 0;
            return;
        }
        setNotes(notes);
        await show(animation);
    }

    async function appendGif(bytes, name) {
        const prefix = M.freePrefix(state.files);
        const split = await splitGif(bytes, name, { prefix, replace: false });
        if (!split)
            return;
        if (split.parts.status !== 0 || !split.animation) {
            report(`Not appended: ${name} could not be split. ${split.parts.text.trim()}`, true);
            return;
        }
        const joined = M.append(state.animation, state.files, split.animation, split.files, prefix);
        for (const [file, data] of joined.files)
            state.files.set(file, data);
        const before = state.animation.frames.length;
        $('file-name').textContent = `${state.name} + ${name}: ${joined.animation.frames.length} frames`;
        setNotes([`${name}'s ${joined.animation.frames.length - before} frames joined from frame ${before + 1}, ` +
                  'each with its own colours.', ...keptNotes(split.found, name)]);
        await edited(joined.animation);
    }

    async function openFile(file, append) {
        if (!file)
            return;
        const bytes = new Uint8Array(await file.arrayBuffer());
        if (append && state.animation)
            await appendGif(bytes, file.name);
        else
            await openGif(bytes, file.name, file);
    }

    // ---- Toolbar ---------------------------------------------------------------

    function whole(change) {
        return () => state.animation && change(state.animation.frames);
    }

    const number = (id) => Number($(id).value);

    function delayValue() {
        return Math.round(number('delay-value') * Number($('delay-unit').value));
    }

    $('select-all').addEventListener('click', () => {
        state.selection = new Set(state.animation.frames.map((f) => f.id));
        render();
    });
    $('select-none').addEventListener('click', () => {
        state.selection.clear();
        render();
    });
    $('select-nth').addEventListener('click', () => {
        const n = number('nth-value');
        if (n >= 1)
            state.selection = new Set(state.animation.frames.filter((f, i) => (i + 1) % n === 0).map((f) => f.id));
        render();
    });
    $('delete-selected').addEventListener('click', whole((frames) => {
        if (state.selection.size)
            reordered(M.edits.deleteSelected(frames, state.selection));
    }));
    $('duplicate-selected').addEventListener('click', whole((frames) => {
        if (state.selection.size)
            edited({ header: state.animation.header, frames: M.edits.duplicateSelected(frames, state.selection) });
    }));
    $('reverse').addEventListener('click', whole((frames) => reordered(M.edits.reverseSelected(frames, state.selection))));
    $('delay-selected').addEventListener('click', whole((frames) => {
        if (state.selection.size)
            edited({ header: state.animation.header, frames: M.edits.setDelay(frames, state.selection, delayValue()) });
    }));
    $('delay-all').addEventListener('click', whole((frames) => edited({
        header: state.animation.header,
        frames: M.edits.setDelay(frames, new Set(frames.map((f) => f.id)), delayValue()),
    })));
    $('skip-apply').addEventListener('click', whole((frames) => reordered(M.edits.skipEveryNth(frames, number('skip-value')))));
    $('ping-pong').addEventListener('click', whole((frames) => reordered(M.edits.pingPong(frames))));
    $('speed-apply').addEventListener('click', whole((frames) => {
        if (number('speed-value') > 0)
            edited({ header: state.animation.header, frames: M.edits.speed(frames, number('speed-value')) });
    }));
    const showDelayWords = () => {
        const d = delayValue();
        $('delay-words').textContent = Number.isFinite(d) ? `= ${d} hundredths, ${delayWords(d)}` : '';
    };
    $('delay-value').addEventListener('input', showDelayWords);
    $('delay-unit').addEventListener('change', showDelayWords);
    showDelayWords();
    $('undo').addEventListener('click', undo);
    $('redo').addEventListener('click', redo);
    document.addEventListener('keydown', (event) => {
        if (!(event.ctrlKey || event.metaKey) || event.altKey || event.target.id === 'control')
            return;
        const key = event.key.toLowerCase();
        if (key === 'z' && !event.shiftKey)
            undo();
        else if (key === 'y' || (key === 'z' && event.shiftKey))
            redo();
        else
            return;
        event.preventDefault();
    });

    for (const f of M.HEADER_FIELDS) {
        $(`screen-${f}`).addEventListener('change', (event) => {
            const value = Number(event.target.value);
            if (event.target.value.trim() === '' || !Number.isInteger(value)) {
                event.target.value = String(state.animation.header[f]);
                return;
            }
            if (value !== state.animation.header[f])
                setHeader({ [f]: value });
        });
    }

    // The control text typed: the list follows it where it can be read.
    let typing = 0;
    $('control').addEventListener('input', () => {
        clearTimeout(typing);
        typing = setTimeout(async () => {
            const text = $('control').value;
            state.text = text;
            const parsed = (await api.parse(text)).animation;
            if (parsed && text === $('control').value) {
                const old = state.animation ? state.animation.frames : [];
                // Rows whose record reads the same keep it, and are not redrawn.
                const same = (a, b) => a && a.filename === b.filename && M.FRAME_FIELDS.every((f) => a[f] === b[f]);
                const frames = parsed.frames.map((f, i) => (same(old[i], f) ? old[i] : M.withId(f)));
                history.record(snapshot());
                await show({ header: parsed.header, frames }, { focusText: true });
            } else {
                await assemble();
            }
        }, 150);
    });

    // ---- Preview ---------------------------------------------------------------

    const preview = self.createPreview({
        canvas: $('preview-canvas'),
        image: $('preview'),
        // A new animation on show: counted for the tests and the benchmark.
        onShown() {
            document.body.dataset.previewed = String(Number(document.body.dataset.previewed || 0) + 1);
        },
        onFrame(index, count) {
            $('frame-number').textContent = count ? `frame ${index + 1} of ${count}` : '';
            const old = state.current;
            state.current = index;
            for (const i of [old, index]) {
                const row = rows.get(i);
                if (row && state.animation && i < state.animation.frames.length)
                    fillRow(row, state.animation.frames[i], i, state.animation.frames.length);
            }
            for (const id of ['play', 'step-back', 'step-forward'])
                $(id).disabled = !preview.canControl;
        },
    });
    $('play').addEventListener('click', () => {
        preview.setPlaying(!preview.playing);
        $('play').textContent = preview.playing ? 'Pause' : 'Play';
        $('play').setAttribute('aria-pressed', String(preview.playing));
    });
    const step = (delta) => async () => {
        await preview.step(delta);
        $('play').textContent = 'Play';
        $('play').setAttribute('aria-pressed', 'false');
        // Bring the frame shown into the list's view.
        const top = state.current * rowHeight;
        if (top < list.scrollTop || top + rowHeight > list.scrollTop + list.clientHeight)
            list.scrollTop = top - list.clientHeight / 2;
    };
    $('step-back').addEventListener('click', step(-1));
    $('step-forward').addEventListener('click', step(1));
    $('zoom').addEventListener('change', () => preview.setZoom($('zoom').value));
    preview.setZoom('fit');

    // ---- Downloads ---------------------------------------------------------------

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

    $('download-gif').addEventListener('click', async () => {
        const gif = state.gif ? await api.lastGif() : null;
        if (gif)
            download(gif, `${baseName()}-edited.gif`, 'image/gif');
    });
    $('download-frames').addEventListener('click', () => {
        const entries = { '_000_.ctr': new TextEncoder().encode($('control').value) };
        for (const [name, bytes] of state.files)
            entries[name] = bytes;
        // Stored, not compressed: GIFs are compressed already.
        download(fflate.zipSync(entries, { level: 0 }), `${baseName()}-frames.zip`, 'application/zip');
    });

    $('open-gif').addEventListener('change', (event) => {
        openFile(event.target.files[0], false);
        event.target.value = '';
    });
    $('append-gif').addEventListener('change', (event) => {
        openFile(event.target.files[0], true);
        event.target.value = '';
    });
    $('open-example').addEventListener('click', () => {
        const bytes = Uint8Array.from(atob(self.FLIPSET_EXAMPLE), (c) => c.charCodeAt(0));
        openGif(bytes, 'bounce.gif', new Blob([bytes], { type: 'image/gif' }));
    });

    // A GIF dropped anywhere on the page opens, or joins the one open.
    document.addEventListener('dragover', (event) => {
        if (dragged < 0) {
            event.preventDefault();
            document.body.classList.add('drag-over');
        }
    });
    document.addEventListener('dragleave', () => document.body.classList.remove('drag-over'));
    document.addEventListener('drop', (event) => {
        document.body.classList.remove('drag-over');
        if (dragged >= 0) {
            dragged = -1;
            return;
        }
        event.preventDefault();
        openFile(event.dataTransfer.files[0], true);
    });

    measure();
    render();
    document.body.dataset.ready = 'true';
})();
