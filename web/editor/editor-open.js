// Opening a GIF, and joining another to the one open: what the page can say
// about a GIF before splitting it, the split in the worker, and the notes on
// what a control file cannot carry.
'use strict';
(() => {
    function createOpener(E) {
        const $ = (id) => document.getElementById(id);
        const M = self.EditorModel;
        const state = E.state;
        const client = E.client;

        // What the records keep of a GIF that a control file cannot say, and
        // what cannot be assembled; `joined`: the GIF joins the one open.
        function keptNotes(found, name, joined = false) {
            const notes = [];
            const extensions = found.comments + found.otherExtensions;
            if (joined) {
                if (found.loopCount !== (state.animation?.header.loopcount ?? null))
                    notes.push(`${name}'s loop count is not taken: the animation keeps its own.`);
                if (extensions)
                    notes.push(`${name}'s ${extensions} extension${extensions === 1 ? '' : 's'} (comments, ` +
                               'data beside the pictures) went in with its frames.');
            } else {
                if (found.loopCount === null)
                    notes.push(`${name} plays once, and so does the GIF downloaded ("Play once", by Repeats). ` +
                               'Its control file, in "Download frames", cannot say so: it says 0, for ever.');
                if (extensions)
                    notes.push(`${name}'s ${found.comments} comment${found.comments === 1 ? '' : 's'} and ` +
                               `${found.otherExtensions} other extension${found.otherExtensions === 1 ? '' : 's'} ` +
                               '(text or data beside the pictures) are kept in the GIF downloaded; its control ' +
                               'file has no place for them.');
            }
            if (found.withoutColours)
                notes.push(M.NO_COLOURS(name, found.withoutColours));
            return notes;
        }

        // Runs `job(onProgress)`, a split in the worker, with the progress
        // bar on show: how far the core has got, in thousandths.
        async function withProgress(gif, name, job) {
            // Said while the worker splits; not a report of a run.
            $('report').textContent = `Opening ${name}…`;
            $('report').classList.remove('failed');
            $('progress-text').textContent = `Opening ${name} (${(gif.size / 1e6).toFixed(1)} MB)…`;
            const bar = $('progress-bar');
            bar.max = 1000;
            bar.value = 0;
            $('progress').hidden = false;
            try {
                return await job(({ done }) => {
                    bar.value = Math.round(1000 * done);
                });
            } finally {
                $('progress').hidden = true;
            }
        }

        // The worker reads the GIF (a Blob or File) itself, and says what
        // it found in it (see survey), besides the split.
        async function splitGif(gif, name) {
            const parts = await withProgress(gif, name,
                (onProgress) => client.split(gif, { nextSet: client.newSet() }, onProgress));
            const found = parts.found;
            const files = new Map([...parts.files].filter(([file]) => file !== '_000_.ctr'));
            // The records hold the input's own loop count (null: it plays
            // once) and its extensions, which the assemblies keep.
            const parsed = parts.animation;
            const animation = parsed && {
                header: parsed.header, frames: M.giveIds(parsed.frames), extensions: parsed.extensions,
            };
            if (animation)
                client.fromSplit(animation, parts.set);
            // What is kept, as the core counts it.
            const kept = parsed ? parsed.extensions : [];
            const comments = kept.filter((e) => e.label === 0xfe).length;
            return { parts, files, animation,
                     found: { ...found, loopCount: parts.loopCount, comments, otherExtensions: kept.length - comments } };
        }

        async function openGif(gif, name) {
            // Asked before the work on show is replaced.
            if (!(await E.mayDiscard(`Open ${name}`)))
                return;
            // Frames still waiting to be kept are kept first: the open may fail
            // and leave them on show.
            E.saveNow();
            await client.busy(async () => {
                // The GIF's first picture shows at once; the animation assembled
                // from its split takes its place when the worker is done.
                E.preview.showOpened(gif);
                const split = await cancellable(name, () => splitGif(gif, name));
                if (!split)
                    return;
                // The split's message, thousands of frames, took this task:
                // the records go on show in the next.
                await new Promise((resolve) => setTimeout(resolve, 0));
                const { parts, files, animation, found } = split;
                client.set = parts.set;
                state.opened += 1;
                E.forgetFiles();
                E.history.clear();
                state.name = name;
                state.files = files;
                // Until the new frames are stored under a mark of their own.
                state.mark = null;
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
                    E.setNotes(notes);
                    state.animation = animation;
                    state.unreadable = false;
                    state.problems = animation ? M.problems(animation) : [];
                    state.text = parts.control ?? '';
                    $('control').value = state.text;
                    state.gif = null;
                    E.preview.clear();
                    E.render();
                    E.report(`Split: ${parts.text.trim()}`, true);
                    E.enableDownloads();
                    return;
                }
                E.setNotes(notes);
                await E.show(animation);
                // Kept once the animation is on show, and the page quiet.
                E.saveWhenQuiet();
            });
        }

        // A split that people cancel leaves the animation open before as it
        // was: the new worker gets its frames, and the preview shows it again.
        // So does a file that cannot be read (gone, or changed, since it was
        // chosen), which the worker finds before it touches the frame set.
        async function cancellable(name, job) {
            try {
                return await job();
            } catch (error) {
                if (error.name === 'NotReadableError') {
                    if (state.animation)
                        await E.assemble();
                    else
                        E.preview.clear();
                    E.report(`${name} could not be read: ${error.message}` +
                             `${state.animation ? ' The animation open before is as it was.' : ''}`, true);
                    return null;
                }
                if (error.name !== 'AbortError')
                    throw error;
                await client.load(state.files, client.set);
                if (state.animation) {
                    // A new worker: frames the old one was still to keep are kept again.
                    E.saveWhenQuiet();
                    await E.assemble();
                } else {
                    E.preview.clear();
                }
                E.report(`Opening ${name} was cancelled.${state.animation ? ' The animation open before is as it was.' : ''}`, false);
                return null;
            }
        }

        $('progress-cancel').addEventListener('click', () => client.cancel());

        // The place and way a joined GIF goes, as the toolbar says.
        function joinOptions() {
            const at = Number($('insert-at').value);
            return {
                at: Number.isInteger(at) && at >= 1 ? Math.min(at - 1, state.animation.frames.length)
                    : state.animation.frames.length,
                place: $('insert-centre').checked ? 'centre' : 'top-left',
            };
        }

        // The frame records of a join, each frame of the animation before
        // it keeping its record (and id) where the core left it as it was.
        function joinedFrames(base, joined) {
            return joined.animation.frames.map((f, k) => {
                const from = joined.from[k];
                if (from < 0)
                    return M.withId(f);
                const old = base.frames[from];
                return M.FRAME_FIELDS.every((field) => old[field] === f[field]) ? old
                    : M.changed(old, Object.fromEntries(M.FRAME_FIELDS.map((field) => [field, f[field]])));
            });
        }

        // Joins another GIF with the core's insert, in the worker: split
        // aside first (the long part, with progress and Cancel), then put
        // into the records on show, again if they changed meanwhile.
        async function joinGif(gif, name) {
            E.saveNow();
            await client.busy(async () => {
                const opened = state.opened;
                let found = null;
                const joined = await cancellable(name, async () => {
                    const split = await withProgress(gif, name,
                        (onProgress) => client.split(gif, { aside: true }, onProgress));
                    found = split.found;
                    if (split.status !== 0)
                        return { failed: split };
                    for (;;) {
                        const base = state.animation;
                        const options = joinOptions();
                        const result = await client.join(base, { ...options, nextSet: client.newSet() });
                        if (result.stale || opened !== state.opened)
                            return null;
                        if (state.animation === base)
                            return { base, result, options, frames: split.frames };
                    }
                });
                if (!joined)
                    return;
                if (joined.failed) {
                    E.report(`Not joined: ${name} could not be split. ${joined.failed.text.trim()}`, true);
                    return;
                }
                const { base, result, options, frames: own } = joined;
                client.set = result.set;
                for (const [file, data] of result.files)
                    state.files.set(file, data);
                E.saveWhenQuiet();
                const frames = joinedFrames(base, result);
                const clearing = result.from.filter((from) => from < 0).length - own;
                $('file-name').textContent = `${state.name} + ${name}: ${frames.length} frames`;
                E.setNotes([`${name}'s ${own} frame${own === 1 ? '' : 's'} joined from frame ${options.at + 1}, each with its own colours` +
                            (clearing > 0 ? `, and ${clearing} clearing frame${clearing === 1 ? '' : 's'} where one ` +
                                'picture would show through the other.' : '.'),
                            ...keptNotes(found, name, true)]);
                await E.edited({ header: result.animation.header, frames, extensions: result.animation.extensions });
            });
        }

        async function openFile(file, append) {
            if (!file)
                return;
            if (append && state.animation)
                await joinGif(file, file.name);
            else
                await openGif(file, file.name);
        }

        return { openGif, openFile };
    }
    self.createOpener = createOpener;
})();
