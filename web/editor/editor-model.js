// The frame editor's model: the animation as records (the header and one
// record per frame, with the control file's fields, and the GIF's extensions;
// the core edits and joins them, see editor-edits.js and editor-open.js), the
// undo history, and what the page reads from a GIF's bytes without decoding a
// picture. No DOM here.
'use strict';
(() => {
    const HEADER_FIELDS = ['sizex', 'sizey', 'background', 'ratio', 'loopcount'];
    const FRAME_FIELDS = ['posx', 'posy', 'localcolor', 'disposal', 'input', 'delay', 'transpar'];

    // ---- What the format would wrap ------------------------------------------

    const WORD = [0, 65535];
    // [lowest, highest] a field is written as it stands; undefined: any value.
    const RANGES = {
        posx: WORD, posy: WORD, delay: WORD, loopcount: WORD,
        disposal: [0, 7], input: [0, 1],
    };

    // What is wrong with a value, in words, or '' when it is written as it stands.
    function problem(name, value) {
        if (name === 'loopcount' && value === null)
            return '';  // plays once: no looping extension at all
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

    const isWord = (v) => Number.isInteger(v) && v >= 0 && v <= 65535;
    const isByte = (v) => Number.isInteger(v) && v <= 255;
    // Whether every field of a frame is written as it stands (see problem).
    const plainFrame = (f) => isWord(f.posx) && isWord(f.posy) && isWord(f.delay) && Number.isInteger(f.localcolor) &&
        Number.isInteger(f.disposal) && f.disposal >= 0 && f.disposal <= 7 &&
        (f.input === 0 || f.input === 1) && isByte(f.transpar);

    // Every value the format would change, as "Frame 3 posx -10: ..." lines.
    function problems(animation) {
        const found = [];
        for (const f of HEADER_FIELDS) {
            const p = problem(f, animation.header[f]);
            if (p)
                found.push({ frame: -1, field: f, text: `Screen ${f} ${animation.header[f]}: ${p}` });
        }
        animation.frames.forEach((frame, i) => {
            // Most frames hold only values written as they stand: those are
            // passed over without looking at each field by name.
            if (plainFrame(frame))
                return;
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

    // A GIF of the first picture of `bytes` alone (its header and colour
    // table, the blocks before that picture, the picture, a trailer), or null
    // when the picture does not end within `bytes`.
    function firstPicture(bytes) {
        if (bytes.length < 13)
            return null;
        let at = 13 + (bytes[10] & 0x80 ? 3 * (2 << (bytes[10] & 7)) : 0);
        const skipSubBlocks = () => {
            while (at < bytes.length && bytes[at] !== 0)
                at += bytes[at] + 1;
            at += 1;
        };
        while (at < bytes.length && bytes[at] === 0x21) {
            at += 2;
            skipSubBlocks();
        }
        if (at + 10 >= bytes.length || bytes[at] !== 0x2c)
            return null;
        at += 10 + (bytes[at + 9] & 0x80 ? 3 * (2 << (bytes[at + 9] & 7)) : 0) + 1;
        skipSubBlocks();
        if (at > bytes.length)
            return null;
        const gif = new Uint8Array(at + 1);
        gif.set(bytes.subarray(0, at));
        gif[at] = 0x3b;
        return gif;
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
    // Records just made for the page (a split's, as they came from the
    // worker) get their ids in place: copied, thousands of records would
    // make as many objects more for the garbage collector to move.
    function giveIds(frames) {
        for (const f of frames)
            f.id = nextId++;
        return frames;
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
        HEADER_FIELDS, FRAME_FIELDS, FASTEST, NO_COLOURS, parseRange, problem, problems,
        screenSize, colourTable, firstImage, survey, firstPicture,
        withId, giveIds, idsFrom, changed, partial, history,
    };
})();
