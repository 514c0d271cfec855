// The frame editor's model: the animation as records (the header and one
// record per frame, with the control file's fields; the core edits them, see
// editor-edits.js), the join of a second GIF, the undo history, and what the page reads from a
// GIF's bytes without decoding a picture. No DOM here.
'use strict';
(() => {
    const HEADER_FIELDS = ['sizex', 'sizey', 'background', 'ratio', 'loopcount'];
    const FRAME_FIELDS = ['posx', 'posy', 'localcolor', 'disposal', 'input', 'delay', 'transpar'];

    // The splitter numbers frames _001_ to _999_ and gives up when the counter
    // passes 999, so an animation of 999 images or more never splits whole.
    const MOST_IMAGES = 998;

    // ---- What the format would wrap ------------------------------------------

    const WORD = [0, 65535];
    // [lowest, highest] a field is written as it stands; undefined: any value.
    const RANGES = {
        posx: WORD, posy: WORD, delay: WORD, loopcount: WORD,
        disposal: [0, 7], input: [0, 1],
    };

    // What is wrong with a value, in words, or '' when it is written as it stands.
    function problem(name, value) {
        if (!Number.isInteger(value))
            return 'not a whole number';
        if (name === 'transpar' || name === 'background' || name === 'ratio') {
            // Negative values mean "none" or "keep"; a byte holds the rest.
            return value > 255 ? `over 255: would be written as ${value & 255}` : '';
        }
        if (name === 'sizex' || name === 'sizey')
            return value > 65535 ? `over 65535: would be written as ${value & 65535}` : '';
        const range = RANGES[name];
        if (!range || (value >= range[0] && value <= range[1]))
            return '';
        const written = name === 'disposal' ? value & 7 : name === 'input' ? value & 1 : value & 65535;
        return `outside ${range[0]}–${range[1]}: would be written as ${written}`;
    }

    // Every value the format would change, as "Frame 3 posx -10: ..." lines.
    function problems(animation) {
        const found = [];
        for (const f of HEADER_FIELDS) {
            const p = problem(f, animation.header[f]);
            if (p)
                found.push({ frame: -1, field: f, text: `Screen ${f} ${animation.header[f]}: ${p}` });
        }
        animation.frames.forEach((frame, i) => {
            for (const f of FRAME_FIELDS) {
                const p = problem(f, frame[f]);
                if (p)
                    found.push({ frame: i, field: f, text: `Frame ${i + 1} ${f} ${frame[f]}: ${p}` });
            }
        });
        return found;
    }

    // ---- GIF bytes, read without decoding --------------------------------------

    function word(bytes, at) {
        return bytes[at] | (bytes[at + 1] << 8);
    }

    function screenSize(bytes) {
        return bytes && bytes.length >= 10 ? [word(bytes, 6), word(bytes, 8)] : [0, 0];
    }

    // The global colour table of a (frame) GIF: bytes 13 onwards, as [r, g, b] triples.
    function colourTable(bytes) {
        if (!bytes || bytes.length < 13 || !(bytes[10] & 0x80))
            return [];
        const size = 2 << (bytes[10] & 7);
        const colours = [];
        for (let i = 0; i < size && 13 + 3 * i + 2 < bytes.length; ++i)
            colours.push([bytes[13 + 3 * i], bytes[14 + 3 * i], bytes[15 + 3 * i]]);
        return colours;
    }

    // The first image of a GIF: its size, and the transparent index its graphic
    // control extension marks (-1 when none).
    function firstImage(bytes) {
        const info = { width: 0, height: 0, transparent: -1 };
        if (!bytes || bytes.length < 13)
            return info;
        let at = 13 + (bytes[10] & 0x80 ? 3 * (2 << (bytes[10] & 7)) : 0);
        while (at + 1 < bytes.length && bytes[at] === 0x21) {
            if (bytes[at + 1] === 0xf9 && at + 6 < bytes.length && (bytes[at + 3] & 1))
                info.transparent = bytes[at + 6];
            at += 2;
            while (at < bytes.length && bytes[at] !== 0)
                at += bytes[at] + 1;
            at += 1;
        }
        if (bytes[at] === 0x2c && at + 9 < bytes.length) {
            info.width = word(bytes, at + 5);
            info.height = word(bytes, at + 7);
        }
        return info;
    }

    // Walks a GIF's blocks: how many images, its looping extension's count
    // (null when it has none), and what else it carries that a split drops.
    function survey(bytes) {
        const found = { images: 0, loopCount: null, comments: 0, otherExtensions: 0, complete: false,
                        withoutColours: 0 };
        if (bytes.length < 13)
            return found;
        const globalTable = (bytes[10] & 0x80) !== 0;
        let at = 13 + (bytes[10] & 0x80 ? 3 * (2 << (bytes[10] & 7)) : 0);
        const skipSubBlocks = () => {
            while (at < bytes.length && bytes[at] !== 0)
                at += bytes[at] + 1;
            at += 1;
        };
        while (at < bytes.length) {
            const block = bytes[at];
            if (block === 0x3b) {
                found.complete = true;
                break;
            }
            if (block === 0x21) {
                const label = bytes[at + 1];
                const start = at + 2;
                at = start;
                if (label === 0xff && bytes[start] === 11 &&
                    String.fromCharCode(...bytes.subarray(start + 1, start + 12)) === 'NETSCAPE2.0' &&
                    bytes[start + 12] >= 3 && bytes[start + 13] === 1)
                    found.loopCount = word(bytes, start + 14);
                else if (label === 0xfe)
                    found.comments += 1;
                else if (label !== 0xf9)
                    found.otherExtensions += 1;
                skipSubBlocks();
            } else if (block === 0x2c) {
                found.images += 1;
                const packed = bytes[at + 9];
                if (!globalTable && !(packed & 0x80))
                    found.withoutColours += 1;
                at += 10 + (packed & 0x80 ? 3 * (2 << (packed & 7)) : 0) + 1;
                skipSubBlocks();
            } else {
                break;
            }
        }
        return found;
    }

    // ---- Edits ------------------------------------------------------------------
    // Records are never changed in place: an edit makes new records for the
    // frames it changes, so the list redraws exactly the rows whose record is new.

    // Every frame record has an id of its own, which the selection holds; a
    // copy also knows the frame it was copied from.
    let nextId = 1;
    // Records put back from the browser's storage keep their ids: new ones follow them.
    function idsFrom(frames) {
        for (const f of frames)
            nextId = Math.max(nextId, f.id + 1);
    }
    function withId(record) {
        const copy = { ...record, id: nextId++ };
        if (record.id !== undefined)
            copy.origin = record.origin ?? record.id;
        return copy;
    }

    function changed(frame, values) {
        return { ...frame, ...values };
    }

    // The shortest delay browsers play as it says, in hundredths.
    const FASTEST = 2;

    // A prefix that no name of `files` starts with: "b_", "c_", ...
    function freePrefix(files) {
        for (let c = 98; c < 123; ++c) {
            const prefix = `${String.fromCharCode(c)}_`;
            if (![...files.keys()].some((name) => name.startsWith(prefix)))
                return prefix;
        }
        return `x${files.size}_`;
    }

    // The frames of a second split joined behind the first: its names get a
    // prefix that no name of the first starts with, frames keep their own
    // colours as local tables, and the screen grows to hold both.
    function append(animation, files, extra, extraFiles, prefix) {
        const rename = (name) => prefix + name;
        const addedFiles = new Map();
        for (const [name, bytes] of extraFiles)
            addedFiles.set(rename(name), bytes);
        const frames = extra.frames.map((f) => withId({ ...f, filename: rename(f.filename), localcolor: 1 }));
        const [width, height] = screenSize(files.get(animation.header.filename));
        const [extraWidth, extraHeight] = screenSize(extraFiles.get(extra.header.filename));
        const header = { ...animation.header };
        const wide = Math.max(header.sizex > 0 ? header.sizex : width,
                              extra.header.sizex > 0 ? extra.header.sizex : extraWidth);
        const high = Math.max(header.sizey > 0 ? header.sizey : height,
                              extra.header.sizey > 0 ? extra.header.sizey : extraHeight);
        if (wide !== (header.sizex > 0 ? header.sizex : width))
            header.sizex = wide;
        if (high !== (header.sizey > 0 ? header.sizey : height))
            header.sizey = high;
        // The first animation's frames used the global table; the screen's is
        // still the first GIF's, so they keep it. The new ones bring their own.
        return { animation: { header, frames: animation.frames.concat(frames) }, files: addedFiles };
    }

    // Frame numbers typed as "2-5, 9" into indices (0-based) of `count`
    // frames; null when the text is not such a list.
    function parseRange(text, count) {
        const chosen = new Set();
        for (const part of text.split(',').map((p) => p.trim()).filter(Boolean)) {
            const m = /^(\d+)\s*(?:[-–]\s*(\d+))?$/.exec(part);
            if (!m)
                return null;
            const a = Number(m[1]);
            const b = m[2] === undefined ? a : Number(m[2]);
            if (a < 1 || b < 1 || a > count || b > count)
                return null;
            for (let i = Math.min(a, b); i <= Math.max(a, b); ++i)
                chosen.add(i - 1);
        }
        return chosen.size ? chosen : null;
    }

    // The words for a GIF whose images have no colour table at all.
    const NO_COLOURS = (name, count) =>
        `${count} image${count === 1 ? '' : 's'} of ${name} ${count === 1 ? 'has' : 'have'} no colour table, ` +
        'neither its own nor one for the whole GIF: the viewer picks the colours. flipset moves colour ' +
        'tables but never makes one up, so it cannot assemble such a frame ("error … (14)"). Delete those ' +
        'frames, or open a GIF saved with its colours.';

    // A second split joined to the first at frame `at` (0-based): its names
    // get a prefix no name of the first starts with, its frames keep their
    // own colours as local tables, and the screen grows to hold both. Placed
    // at the top left or centred on the screen; with `clear`, the frame
    // before it is cleared after showing, so that its picture does not show
    // through where the joined frames draw nothing, and so is the joined
    // part's last frame when frames of the first follow it.
    function insert(animation, files, extra, extraFiles, prefix, { at = animation.frames.length, centre = false, clear = false } = {}) {
        const joined = append(animation, files, extra, extraFiles, prefix);
        const header = joined.animation.header;
        const size = (h, bytes) => {
            const [w, hgt] = screenSize(bytes);
            return [h.sizex > 0 ? h.sizex : w, h.sizey > 0 ? h.sizey : hgt];
        };
        const [width, height] = size(header, files.get(header.filename));
        const [extraWidth, extraHeight] = size(extra.header, extraFiles.get(extra.header.filename));
        const dx = centre ? Math.floor((width - extraWidth) / 2) : 0;
        const dy = centre ? Math.floor((height - extraHeight) / 2) : 0;
        const own = animation.frames.slice();
        let added = joined.animation.frames.slice(own.length);
        if (dx || dy)
            added = added.map((f) => changed(f, { posx: f.posx + dx, posy: f.posy + dy }));
        const place = Math.max(0, Math.min(at, own.length));
        if (clear) {
            if (place > 0 && (own[place - 1].disposal & 7) < 2)
                own[place - 1] = changed(own[place - 1], { disposal: 2 });
            if (place < own.length && (added[added.length - 1].disposal & 7) < 2)
                added[added.length - 1] = changed(added[added.length - 1], { disposal: 2 });
        }
        own.splice(place, 0, ...added);
        return { animation: { header, frames: own }, files: joined.files };
    }

    // ---- Frames that draw only part of the screen -------------------------------

    // A frame draws only part of the picture when it is smaller than the screen,
    // or lets the frames before show through its transparent colour.
    function partial(frame, info, screen) {
        if (info.width < screen[0] || info.height < screen[1] || frame.posx !== 0 || frame.posy !== 0)
            return true;
        return frame.transpar >= 0 || (frame.transpar === -1 && info.transparent >= 0);
    }

    // ---- Undo ---------------------------------------------------------------------

    function history(limit = 200) {
        const past = [];
        const future = [];
        return {
            record(state) {
                past.push(state);
                if (past.length > limit)
                    past.shift();
                future.length = 0;
            },
            undo(current) {
                if (!past.length)
                    return null;
                future.push(current);
                return past.pop();
            },
            redo(current) {
                if (!future.length)
                    return null;
                past.push(current);
                return future.pop();
            },
            get canUndo() { return past.length > 0; },
            get canRedo() { return future.length > 0; },
            clear() { past.length = 0; future.length = 0; },
            // For keeping in the browser's storage, and back.
            // The latest steps only: a long history of a long animation would
            // take the page's thread a while to write out.
            dump: (steps = 30) => ({ past: past.slice(-steps), future: future.slice(-steps) }),
            load(saved) {
                past.splice(0, past.length, ...saved.past);
                future.splice(0, future.length, ...saved.future);
            },
        };
    }

    self.EditorModel = {
        HEADER_FIELDS, FRAME_FIELDS, MOST_IMAGES, FASTEST, NO_COLOURS, parseRange, insert,
        freePrefix, problem, problems,
        screenSize, colourTable, firstImage, survey,
        withId, idsFrom, changed, append, partial, history,
    };
})();
