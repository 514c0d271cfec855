// The edits people make, named and shaped as the npm package's are (retime,
// setRate, setDelay, reverse, dropFrames, pingPong, duplicate, move,
// removeRepeats): each takes the records, a selection of frame indexes (null
// for every frame) and its arguments, and gives the new records with the
// frames whose picture it breaks. The page's own implementations
// (EditorModel.edits) stand in for the package's until those reach the page;
// then `run` sends each edit to the worker, and this file is all that changes.
'use strict';
(() => {
    function createEdits(E) {
        const M = self.EditorModel;
        const every = (frames) => new Set(frames.map((f) => f.id));
        const ids = (frames, selection) =>
            (selection === null ? every(frames) : new Set(selection.map((i) => frames[i].id)));

        // name -> (frames, selected ids, ...arguments) -> frames
        const page = {
            retime: (frames, chosen, factor) => M.edits.speed(frames, factor * 100, chosen),
            setRate: (frames, chosen, fps) => M.edits.rate(frames, fps, chosen),
            setDelay: (frames, chosen, delay) => M.edits.setDelay(frames, chosen, delay),
            reverse: (frames, chosen) => M.edits.reverseSelected(frames, chosen),
            dropFrames: (frames, chosen, { keepTime = false } = {}) => M.edits.drop(frames, chosen, keepTime),
            pingPong: (frames) => M.edits.pingPong(frames),
            duplicate: (frames, chosen) => M.edits.duplicateSelected(frames, chosen),
            move: (frames, chosen, to) => M.edits.moveBlock(frames, chosen, to),
            removeRepeats: (frames) => M.edits.removeRepeats(frames),
        };

        return {
            // Runs edit `name` on `animation`: { animation, broken } with the
            // numbers (from 1) of the frames that draw only part of the
            // screen and now draw over another picture than before.
            async run(name, animation, selection, ...args) {
                const frames = page[name](animation.frames, ids(animation.frames, selection), ...args);
                const broken = M.brokenBy(animation.frames, frames, E.isPartial);
                return { animation: { header: animation.header, frames }, broken };
            },
        };
    }
    self.createEdits = createEdits;
})();
