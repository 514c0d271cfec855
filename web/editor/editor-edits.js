// The edits people make, the core's own (the npm package's retime, setRate,
// setDelay, reverse, dropFrames, pingPong, duplicate, move, removeRepeats),
// run in the worker: each takes the records, a selection of frame indexes
// (null for every frame) and its arguments, and gives the new records with
// the number of frames whose picture it breaks.
'use strict';
(() => {
    function createEdits(E) {
        const M = self.EditorModel;

        // name -> (selection, ...arguments) -> the package's arguments after the records
        const core = {
            retime: (selection, factor) => [factor, { selection }],
            setRate: (selection, fps) => [fps, { selection }],
            setDelay: (selection, delay) => [delay, { selection }],
            reverse: (selection) => [{ selection }],
            dropFrames: (selection, options = {}) => [selection, options],
            pingPong: () => [],
            duplicate: (selection) => [{ selection }],
            move: (selection, to) => [selection, to],
            removeRepeats: () => [],
        };

        // The facts the core judges a frame by (its size, its transparency),
        // read from the frame GIFs where the records lack them: records
        // read from a typed control text carry none.
        function withFacts(animation) {
            const screen = E.fileInfo(animation.header.filename).screen;
            const header = Number.isInteger(animation.header.screenWidth) ? animation.header
                : { ...animation.header, screenWidth: screen[0], screenHeight: screen[1] };
            let read = header !== animation.header;
            const frames = animation.frames.map((f) => {
                if (Number.isInteger(f.width) && Number.isInteger(f.height) && typeof f.ownColors === 'boolean')
                    return f;
                read = true;
                const info = E.fileInfo(f.filename);
                return { ...f, width: info.width, height: info.height, ownColors: f.localcolor !== 0,
                         transparent: f.transpar >= 0 || (f.transpar === -1 && info.transparent >= 0) };
            });
            // Records that carry every fact go as they are: those of a split
            // the worker still has are then named, not sent (see the client).
            return read ? { header, frames, extensions: animation.extensions } : animation;
        }

        return {
            // Runs edit `name` on `animation`: { animation, broken } with the
            // number of frames that draw only part of the screen and now
            // draw over another picture than before. A frame that comes
            // back as it went keeps its record; the first frame made from
            // another keeps its id, and further copies get ids of their own.
            async run(name, animation, selection, ...args) {
                if (!Object.hasOwn(core, name))
                    throw new TypeError(`no such edit: ${name}`);
                const result = await E.client.busy(
                    () => E.client.edit(name, withFacts(animation), core[name](selection, ...args)));
                const seen = new Set();
                const frames = result.frames.map((f, k) => {
                    const old = animation.frames[result.from[k]];
                    const same = M.FRAME_FIELDS.every((field) => old[field] === f[field]);
                    const record = same ? old : M.changed(old, Object.fromEntries(
                        M.FRAME_FIELDS.map((field) => [field, f[field]])));
                    if (!seen.has(old.id)) {
                        seen.add(old.id);
                        return record;
                    }
                    return M.withId(record);
                });
                return { animation: { header: animation.header, frames, extensions: result.extensions },
                         broken: result.dependent };
            },
        };
    }
    self.createEdits = createEdits;
})();
