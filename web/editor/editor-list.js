// The frame list: one row per frame, only the rows in view in the page; a
// row's fields edit its frame, its buttons move, copy and delete it, its
// checkbox selects it (shift: a range), and a click elsewhere in it shows the
// frame in the preview. Rows dragged onto rows move.
'use strict';
(() => {
    function createList(E) {
        const $ = (id) => document.getElementById(id);
        const M = self.EditorModel;
        const state = E.state;
        let reasonIds = 0;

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
            const why = document.createElement('span');
            why.className = 'reason';
            why.id = `reason-${++reasonIds}`;
            why.hidden = true;
            const disposal = document.createElement('select');
            disposal.dataset.field = 'disposal';
            DISPOSALS.forEach((text, value) => disposal.add(new Option(text, String(value))));
            const delay = numberInput('delay');
            const words = document.createElement('span');
            words.className = 'words';
            const swatch = button('', 'pick', 'swatch');
            const transpar = numberInput('transpar');
            const cells = [
                [select], [number, thumb, name, why], [numberInput('posx')], [numberInput('posy')],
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

        // An element's text, changed in its text node: a new node (as
        // textContent makes) is styled and laid out anew.
        function setText(element, text) {
            const node = element.firstChild;
            if (node && node === element.lastChild && node.nodeType === Node.TEXT_NODE) {
                if (node.data !== text)
                    node.data = text;
            } else {
                element.textContent = text;
            }
        }

        function fillRow(row, frame, index, count) {
            const n = index + 1;
            const selected = state.selection.has(frame.id);
            const partial = E.isPartial(frame);
            const current = index === state.current;
            const key = `${n}/${count}/${selected}/${partial}/${current}`;
            if (row.frame === frame && row.key === key)
                return;
            // Only a new record changes what the fields show: a row that is just
            // marked (selected, shown in the preview) keeps what is being typed.
            const fresh = row.frame !== frame;
            const reasons = [];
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
                const reason = M.problem(f, value);
                E.markProblem(control, reason);
                if (reason) {
                    reasons.push(`${f}: ${reason}`);
                    control.setAttribute('aria-describedby', row.querySelector('.reason').id);
                } else {
                    control.removeAttribute('aria-describedby');
                }
            }
            for (const b of row.querySelectorAll('[data-action]')) {
                const what = { up: `Move frame ${n} up`, down: `Move frame ${n} down`,
                               duplicate: `Duplicate frame ${n}`, delete: `Delete frame ${n}` };
                if (b.dataset.action === 'pick') {
                    const table = M.colourTable(E.state.files.get(frame.filename));
                    const info = E.fileInfo(frame.filename);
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
            setText(row.querySelector('.number'), String(n));
            showThumb(row);
            const name = row.querySelector('.name');
            setText(name, frame.filename);
            if (partial) {
                const badge = document.createElement('span');
                badge.className = 'badge';
                badge.textContent = 'part';
                badge.title = 'Draws only part of the screen: the frame before shows through';
                name.append(' ', badge);
            }
            // A marked value's reason stands in its own row, where the field is.
            const why = row.querySelector('.reason');
            if (fresh) {
                setText(why, reasons.join('; '));
                if (why.hidden !== (reasons.length === 0))
                    why.hidden = reasons.length === 0;
            }
            setText(row.querySelector('.words'), delayWords(frame.delay));
        }

        // A row's picture: at once when its URL is made, else in tasks
        // after the rows, so that many new rows (a GIF opened, a long
        // scroll) do not hold the page while their URLs are made. A few
        // milliseconds' worth a task: the URLs of 17 frames of 67 kB took
        // 30 ms and more.
        const waiting = new Set();
        const THUMB_MS = 8;
        function showThumbs() {
            const until = performance.now() + THUMB_MS;
            for (const r of waiting) {
                waiting.delete(r);
                if (r.isConnected)
                    r.querySelector('.thumb').src = E.urlOf(r.frame.filename);
                if (performance.now() >= until)
                    break;
            }
            if (waiting.size)
                setTimeout(showThumbs, 0);
        }
        function showThumb(row) {
            const name = row.frame.filename;
            if (E.state.urls.has(name) || !E.state.files.has(name)) {
                waiting.delete(row);
                row.querySelector('.thumb').src = E.urlOf(name);
                return;
            }
            if (!waiting.size)
                setTimeout(showThumbs, 0);
            waiting.add(row);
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
            // The first drawing after an open is made of the spares, a few
            // rows a frame: each row restyled and laid out there costs 2 to
            // 5 ms, and all in one frame held the page over 100 ms at times.
            const fromSpares = spares.length > 0 && frames.length > 0;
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
            // A spare is taken only behind every row there, so that the rows
            // stay in the order of the frames (Tab goes from one to the next).
            let highest = -1;
            for (const index of rows.keys())
                highest = Math.max(highest, index);
            let added = 0;
            let unfinished = false;
            for (let i = first; i < last; ++i) {
                let row = rows.get(i);
                if (!row && fromSpares && added++ === SPARES_A_FRAME) {
                    unfinished = true;
                    break;
                }
                if (!row && fromSpares && spares.length && i > highest) {
                    highest = i;
                    row = spares.shift();
                    row.className = 'row';
                    row.removeAttribute('aria-hidden');
                    rows.set(i, row);
                    row.dataset.index = String(i);
                } else if (!row) {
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
            if (fromSpares) {
                // Until the rows in view and their margin are there; the
                // spares left then go.
                if (unfinished)
                    requestAnimationFrame(() => setTimeout(renderList, 0));
                else
                    spares.splice(0).forEach((row) => row.remove());
            }
        }

        // Rows made while the page waits for a GIF, a few in each frame,
        // and laid out hidden: the list's first drawing after an open then
        // only fills them. Made and laid out there, 17 new rows held the
        // page 90 to 160 ms. Placeholder text, in the fonts and sizes of a
        // frame's, gets the browser's text and font caches ready too.
        const spares = [];
        const SPARES_A_FRAME = 6;
        function makeSpares() {
            const inner = $('frame-rows');
            const wanted = Math.ceil(listHeight / rowHeight) + 5;
            const more = () => {
                if (rows.size || spares.length >= wanted)
                    return;
                for (let k = 0; k < 4 && spares.length < wanted; ++k) {
                    const i = spares.length;
                    const row = makeRow();
                    row.className = 'spare';
                    row.setAttribute('aria-hidden', 'true');
                    row.style.transform = `translateY(${i * rowHeight}px)`;
                    row.querySelector('.number').textContent = String(i + 1);
                    row.querySelector('.name').textContent = `_${String(i + 1).padStart(3, '0')}_.gif`;
                    row.querySelector('.words').textContent = `${(i + 1) * 10} ms`;
                    for (const input of row.querySelectorAll('input[type=number]'))
                        input.value = String(i);
                    inner.append(row);
                    spares.push(row);
                }
                requestAnimationFrame(() => setTimeout(more, 0));
            };
            more();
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
            E.render();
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
            case 'up': if (index > 0) E.apply('move', [index], index - 1); break;
            case 'down': if (index + 1 < frames.length) E.apply('move', [index], index + 2); break;
            case 'duplicate': E.apply('duplicate', [index]); break;
            case 'delete': E.apply('dropFrames', [index]); break;
            case 'pick': E.openPicker(index, target); break;
            default:
                // Anywhere but on a control: the preview shows this frame.
                if (!target.closest('input, select, button, label'))
                    E.showFrame(index);
                break;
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
            E.setFrame(index, { [f]: value });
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
                E.apply('move', [dragged], dragged < to ? to + 1 : to);
            dragged = -1;
        });


        return {
            render: renderList, measure, delayWords, makeSpares,
            get rowHeight() { return rowHeight; },
            get dragging() { return dragged >= 0; },
            endDrag() { dragged = -1; },
            refresh(index) {
                const row = rows.get(index);
                if (row && state.animation && index < state.animation.frames.length)
                    fillRow(row, state.animation.frames[index], index, state.animation.frames.length);
            },
            // Brings frame `index` into the list's view.
            reveal(index) {
                const top = index * rowHeight;
                if (top < list.scrollTop || top + rowHeight > list.scrollTop + list.clientHeight)
                    list.scrollTop = top - list.clientHeight / 2;
            },
            select,
        };
    }
    self.createList = createList;
})();
