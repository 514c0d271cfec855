// The frame editor: splits a GIF with flipset, shows its frames and control
// file, and assembles the animation again after every edit. Pictures are never
// decoded here: the browser shows each frame GIF as it is.
'use strict';
(() => {
    const $ = (id) => document.getElementById(id);

    const HEADER_HEADING = ';filename   sizex   sizey  background ratio loopcount';
    const FRAME_HEADING = ';filename    posx    posy localcolor disposal input   delay transpar';
    const HEADER_FIELDS = ['sizex', 'sizey', 'background', 'ratio', 'loopcount'];
    const FRAME_FIELDS = ['posx', 'posy', 'localcolor', 'disposal', 'input', 'delay', 'transpar'];
    const FIELD_HELP = {
        sizex: 'Screen width; 0 keeps the header GIF\'s',
        sizey: 'Screen height; 0 keeps the header GIF\'s',
        background: 'Background colour index; -1 keeps the header GIF\'s',
        ratio: 'Pixel aspect ratio byte; -1 keeps the header GIF\'s',
        loopcount: 'Repeats; 0 for ever',
    };

    const state = {
        name: 'animation.gif',
        files: new Map(),  // the GIFs the control file may name, by name
        header: null,      // { name, sizex, ... }
        frames: [],        // [{ name, posx, ..., selected }]
        gif: null,         // the last animation assembled without errors
        urls: new Map(),   // object URLs of the frame GIFs, by name
        previewUrl: null,
        timer: 0,
    };

    // One number in the command line's fixed columns: eight characters wide.
    function field(value) {
        const magnitude = Math.abs(value);
        let text = value !== 0 ? ' ' : '';
        for (let d = 100000; d > magnitude; d = Math.floor(d / 10))
            text += ' ';
        return text + (value < 0 ? '-' : ' ') + String(magnitude);
    }

    // The control file as the command line writes it.
    function controlText(header, frames) {
        const line = (name, values) => name + values.map(field).join('');
        let text = `${HEADER_HEADING}\n${line(header.name, HEADER_FIELDS.map((f) => header[f]))}\n`;
        text += `${FRAME_HEADING}\n`;
        for (const frame of frames)
            text += `${line(frame.name, FRAME_FIELDS.map((f) => frame[f]))}\n`;
        return text;
    }

    // The records of a control file, for the table. Returns null for text the
    // table cannot show (the assembly's report then says what is wrong).
    function parseControl(text) {
        const end = text.indexOf('\x1a');
        const body = (end >= 0 ? text.slice(0, end) : text)
            .split('\n').map((line) => line.split(';')[0]).join('\n');
        const tokens = body.split(/[\x00-\x20]+/).filter((t) => t !== '');
        const number = (token) => (/^-?\d+$/.test(token) ? Number(token) | 0 : NaN);
        if (tokens.length < 6)
            return null;
        const header = { name: tokens[0] };
        HEADER_FIELDS.forEach((f, i) => { header[f] = number(tokens[1 + i]); });
        const frames = [];
        let at = 6;
        for (; at + 8 <= tokens.length; at += 8) {
            const frame = { name: tokens[at], selected: false };
            FRAME_FIELDS.forEach((f, i) => { frame[f] = number(tokens[at + 1 + i]); });
            frames.push(frame);
        }
        // A lone name at the very end is not used, as in the command line.
        if (tokens.length - at > 1)
            return null;
        const values = [header, ...frames].flatMap((r) => Object.values(r));
        return values.some((v) => Number.isNaN(v)) ? null : { header, frames };
    }

    function showReport(result, what) {
        const report = $('report');
        report.textContent = result.status === 0
            ? `${what}: no errors`
            : `${what}: ${result.text.trim()}`;
        report.classList.toggle('failed', result.status !== 0);
    }

    function urlOf(name) {
        if (!state.urls.has(name) && state.files.has(name))
            state.urls.set(name, URL.createObjectURL(new Blob([state.files.get(name)], { type: 'image/gif' })));
        return state.urls.get(name);
    }

    // Width and height of a GIF's screen: bytes 6 to 9, little-endian.
    function gifSize(bytes) {
        if (!bytes || bytes.length < 10)
            return [0, 0];
        return [bytes[6] | (bytes[7] << 8), bytes[8] | (bytes[9] << 8)];
    }

    function screenSize() {
        const [width, height] = gifSize(state.files.get(state.header.name));
        return [state.header.sizex > 0 ? state.header.sizex : width,
                state.header.sizey > 0 ? state.header.sizey : height];
    }

    function renderScreen() {
        const box = $('screen-fields');
        box.replaceChildren();
        if (!state.header)
            return;
        for (const f of HEADER_FIELDS) {
            const label = document.createElement('label');
            label.textContent = f;
            const input = document.createElement('input');
            input.type = 'number';
            input.value = state.header[f];
            input.id = `screen-${f}`;
            input.title = FIELD_HELP[f];
            input.addEventListener('change', () => {
                state.header[f] = Number(input.value) | 0;
                tableChanged();
            });
            label.append(input);
            box.append(label);
        }
    }

    function button(text, label, action) {
        const b = document.createElement('button');
        b.type = 'button';
        b.textContent = text;
        b.setAttribute('aria-label', label);
        b.addEventListener('click', action);
        return b;
    }

    let dragged = -1;

    function renderFrames() {
        const body = document.querySelector('#frames tbody');
        body.replaceChildren();
        const [screenWidth, screenHeight] = state.header ? screenSize() : [1, 1];
        state.frames.forEach((frame, index) => {
            const n = index + 1;
            const row = document.createElement('tr');
            row.draggable = true;
            row.addEventListener('dragstart', (event) => {
                dragged = index;
                row.classList.add('dragging');
                event.dataTransfer.effectAllowed = 'move';
                event.dataTransfer.setData('text/plain', String(index));
            });
            row.addEventListener('dragend', () => row.classList.remove('dragging'));
            row.addEventListener('dragover', (event) => {
                if (dragged >= 0)
                    event.preventDefault();
            });
            row.addEventListener('drop', (event) => {
                event.preventDefault();
                event.stopPropagation();
                if (dragged >= 0 && dragged !== index)
                    moveFrame(dragged, index);
                dragged = -1;
            });

            const select = document.createElement('input');
            select.type = 'checkbox';
            select.checked = frame.selected;
            select.setAttribute('aria-label', `Select frame ${n}`);
            select.addEventListener('change', () => { frame.selected = select.checked; });
            row.insertCell().append(select);

            // The frame GIF as the browser shows it, and where it sits on the screen.
            const cell = row.insertCell();
            const thumb = document.createElement('div');
            thumb.className = 'thumb';
            const checkers = document.createElement('div');
            checkers.className = 'checkers';
            const img = document.createElement('img');
            img.alt = `Frame ${n}: ${frame.name}`;
            const url = urlOf(frame.name);
            if (url)
                img.src = url;
            checkers.append(img);
            const place = document.createElement('div');
            place.className = 'place';
            place.title = `Position ${frame.posx}, ${frame.posy} on a ${screenWidth}x${screenHeight} screen`;
            const mark = document.createElement('span');
            const [width, height] = gifSize(state.files.get(frame.name));
            const scale = (v, total, size) => `${Math.max(0, Math.min(100, (v / Math.max(total, 1)) * 100)) * size / 100}px`;
            mark.style.left = scale(frame.posx, screenWidth, 48);
            mark.style.top = scale(frame.posy, screenHeight, 32);
            mark.style.width = scale(width, screenWidth, 48);
            mark.style.height = scale(height, screenHeight, 32);
            place.append(mark);
            const name = document.createElement('span');
            name.textContent = frame.name;
            thumb.append(checkers, place, name);
            cell.append(thumb);

            for (const f of FRAME_FIELDS) {
                const input = document.createElement('input');
                input.type = 'number';
                input.value = frame[f];
                input.setAttribute('aria-label', `Frame ${n} ${f}`);
                input.dataset.field = f;
                input.addEventListener('change', () => {
                    frame[f] = Number(input.value) | 0;
                    tableChanged();
                });
                row.insertCell().append(input);
            }

            const order = row.insertCell();
            order.className = 'order';
            order.append(
                button('↑', `Move frame ${n} up`, () => moveFrame(index, index - 1)),
                button('↓', `Move frame ${n} down`, () => moveFrame(index, index + 1)),
                button('Duplicate', `Duplicate frame ${n}`, () => {
                    state.frames.splice(index + 1, 0, { ...frame, selected: false });
                    tableChanged();
                }),
                button('Delete', `Delete frame ${n}`, () => {
                    state.frames.splice(index, 1);
                    tableChanged();
                }));
            body.append(row);
        });
    }

    function moveFrame(from, to) {
        if (to < 0 || to >= state.frames.length)
            return;
        const [frame] = state.frames.splice(from, 1);
        state.frames.splice(to, 0, frame);
        tableChanged();
        // Keep the keyboard where the frame went.
        const label = to < from ? 'up' : 'down';
        const target = document.querySelector(`[aria-label="Move frame ${to + 1} ${label}"]`);
        if (target)
            target.focus();
    }

    function render() {
        renderScreen();
        renderFrames();
        const loaded = state.header !== null;
        for (const id of ['reverse', 'delay-selected', 'delay-all', 'speed-apply'])
            $(id).disabled = !loaded;
    }

    // The table changed: the control file follows it.
    function tableChanged() {
        $('control').value = controlText(state.header, state.frames);
        render();
        scheduleAssemble();
    }

    // The control file changed: the table follows it where it can.
    function textChanged() {
        const parsed = parseControl($('control').value);
        if (parsed) {
            state.header = parsed.header;
            state.frames = parsed.frames;
            render();
        }
        scheduleAssemble();
    }

    function scheduleAssemble() {
        clearTimeout(state.timer);
        state.timer = setTimeout(assembleNow, 120);
    }

    async function assembleNow() {
        const text = $('control').value;
        const result = await flipset.assemble(text, state.files);
        if (text !== $('control').value)
            return;  // edited meanwhile: the next assembly shows
        showReport(result, 'Assembled');
        state.gif = result.gif;
        $('download-gif').disabled = result.gif === null;
        $('download-frames').disabled = state.files.size === 0;
        if (result.gif) {
            if (state.previewUrl)
                URL.revokeObjectURL(state.previewUrl);
            state.previewUrl = URL.createObjectURL(new Blob([result.gif], { type: 'image/gif' }));
            $('preview').src = state.previewUrl;
        }
        document.body.dataset.assembled = String(Number(document.body.dataset.assembled || 0) + 1);
    }

    async function openGif(bytes, name) {
        const parts = await flipset.split(bytes);
        for (const url of state.urls.values())
            URL.revokeObjectURL(url);
        state.urls.clear();
        state.name = name;
        state.files = new Map([...parts.files].filter(([file]) => file !== '_000_.ctr'));
        $('file-name').textContent = `${name}: ${state.files.size - (state.files.has('_000_.gif') ? 1 : 0)} frames`;
        state.header = null;
        state.frames = [];
        $('control').value = parts.control ?? '';
        const parsed = parseControl($('control').value);
        if (parsed) {
            state.header = parsed.header;
            state.frames = parsed.frames;
        }
        render();
        if (parts.status !== 0) {
            // What the command line keeps after a failure: the frames so far,
            // listed in the control file as far as it was written.
            showReport(parts, 'Split');
            state.gif = null;
            $('download-gif').disabled = true;
            $('download-frames').disabled = state.files.size === 0;
            return;
        }
        await assembleNow();
    }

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

    function baseName() {
        return state.name.replace(/\.gif$/i, '');
    }

    function applyToFrames(frames, change) {
        for (const frame of frames)
            change(frame);
        tableChanged();
    }

    async function openFile(file) {
        if (file)
            await openGif(new Uint8Array(await file.arrayBuffer()), file.name);
    }

    $('open-gif').addEventListener('change', (event) => openFile(event.target.files[0]));
    $('open-example').addEventListener('click', () => {
        const bytes = Uint8Array.from(atob(self.FLIPSET_EXAMPLE), (c) => c.charCodeAt(0));
        openGif(bytes, 'bounce.gif');
    });
    $('control').addEventListener('input', textChanged);
    $('reverse').addEventListener('click', () => {
        state.frames.reverse();
        tableChanged();
    });
    const delayValue = () => Math.max(0, Math.min(65535, Number($('delay-value').value) | 0));
    $('delay-selected').addEventListener('click', () =>
        applyToFrames(state.frames.filter((f) => f.selected), (f) => { f.delay = delayValue(); }));
    $('delay-all').addEventListener('click', () =>
        applyToFrames(state.frames, (f) => { f.delay = delayValue(); }));
    $('speed-apply').addEventListener('click', () => {
        const factor = Number($('speed-value').value);
        if (factor > 0)
            applyToFrames(state.frames, (f) => { f.delay = Math.min(65535, Math.round(f.delay / factor)); });
    });
    $('download-gif').addEventListener('click', () => {
        if (state.gif)
            download(state.gif, `${baseName()}-edited.gif`, 'image/gif');
    });
    $('download-frames').addEventListener('click', () => {
        const entries = { '_000_.ctr': new TextEncoder().encode($('control').value) };
        for (const [name, bytes] of state.files)
            entries[name] = bytes;
        // Stored, not compressed: GIFs are compressed already.
        download(fflate.zipSync(entries, { level: 0 }), `${baseName()}-frames.zip`, 'application/zip');
    });

    // A GIF dropped anywhere on the page opens; rows dropped on rows move.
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
        openFile(event.dataTransfer.files[0]);
    });

    render();
    document.body.dataset.ready = 'true';
})();
