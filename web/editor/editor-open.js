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

        // What the page can say about a GIF before splitting it; null when it is refused.
        function survey(bytes, name) {
            const found = M.survey(bytes);
            if (found.images > M.MOST_IMAGES) {
                E.report(`${name} has ${found.images} images. A GIF with 999 images or more cannot be ` +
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
            if (found.withoutColours)
                notes.push(M.NO_COLOURS(name, found.withoutColours));
            return notes;
        }

        async function splitGif(bytes, name, options, found = survey(bytes, name)) {
            if (!found)
                return null;
            // Said while the worker splits; not a report of a run.
            $('report').textContent = `Opening ${name}…`;
            $('report').classList.remove('failed');
            $('progress-text').textContent = `Opening ${name} (${(bytes.length / 1e6).toFixed(1)} MB)…`;
            $('progress').hidden = false;
            let parts;
            try {
                parts = await client.split(bytes, options);
            } finally {
                $('progress').hidden = true;
            }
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

        async function openGif(bytes, name, file) {
            // Asked before the work on show is replaced.
            if (!(await E.mayDiscard(`Open ${name}`)))
                return;
            await client.busy(async () => {
                // The GIF as opened plays at once; the animation assembled from its
                // split takes its place when the worker is done.
                const surveyed = survey(bytes, name);
                if (surveyed)
                    E.preview.showOpened(file);
                const split = await cancellable(name, () =>
                    splitGif(bytes, name, { replace: true, nextSet: client.newSet() }, surveyed));
                if (!split)
                    return;
                const { parts, files, animation, found } = split;
                client.set = parts.set;
                state.opened += 1;
                E.forgetFiles();
                E.history.clear();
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
                    E.setNotes(notes);
                    state.animation = animation;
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
                // Kept once the animation is on show.
                E.saved();
            });
        }

        // A split that people cancel leaves the animation open before as it
        // was: the new worker gets its frames, and the preview shows it again.
        async function cancellable(name, job) {
            try {
                return await job();
            } catch (error) {
                if (error.name !== 'AbortError')
                    throw error;
                await client.load(state.files, client.set);
                if (state.animation)
                    await E.assemble();
                else
                    E.preview.clear();
                E.report(`Opening ${name} was cancelled.${state.animation ? ' The animation open before is as it was.' : ''}`, false);
                return null;
            }
        }

        $('progress-cancel').addEventListener('click', () => client.cancel());

        // The place and way a joined GIF goes, as the toolbar says.
        function joinOptions() {
            const at = Number($('insert-at').value);
            return {
                at: Number.isInteger(at) && at >= 1 ? at - 1 : state.animation.frames.length,
                centre: $('insert-centre').checked,
                clear: $('insert-clear').checked,
            };
        }

        async function appendGif(bytes, name) {
            await client.busy(async () => {
                const prefix = M.freePrefix(state.files);
                const split = await cancellable(name, () =>
                    splitGif(bytes, name, { replace: false, prefix, nextSet: client.newSet() }));
                if (!split)
                    return;
                if (split.parts.status !== 0 || !split.animation) {
                    E.report(`Not appended: ${name} could not be split. ${split.parts.text.trim()}`, true);
                    return;
                }
                client.set = split.parts.set;
                const options = joinOptions();
                const joined = M.insert(state.animation, state.files, split.animation, split.files, prefix, options);
                for (const [file, data] of joined.files)
                    state.files.set(file, data);
                E.saved();
                const added = joined.animation.frames.length - state.animation.frames.length;
                $('file-name').textContent = `${state.name} + ${name}: ${joined.animation.frames.length} frames`;
                E.setNotes([`${name}'s ${added} frames joined from frame ${options.at + 1}, ` +
                            'each with its own colours.', ...keptNotes(split.found, name)]);
                await E.edited(joined.animation);
            });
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

        return { openGif, openFile };
    }
    self.createOpener = createOpener;
})();
