// The editor's worker: splits, assembles, parses and formats with the flipset
// API, off the page's thread, and holds the frame GIFs itself. Handing 20 MB
// of frames to a worker (as the API's connect() does on every call) costs the
// page hundreds of milliseconds each time, so they cross once, from here, and
// every assembly after that sends only the control text.
// build.mjs puts this behind the module and the API in one script, which the
// page starts from a blob (pages opened from the disk may start no worker
// from a file).
//   request: { id, method, args }  reply: { id, result } or { id, error }
'use strict';
(() => {
    const files = new Map();  // the GIFs the control text may name, by name
    let held = null;          // the same, kept in a module for assembling again and again
    let last = null;          // the control text of the last animation assembled

    // The files changed: the next assembly keeps them anew.
    function filesChanged() {
        held?.release();
        held = null;
        last = null;
    }

    const methods = {
        // Splits `gif`; its files are kept as `prefix` + name (all others
        // dropped first when `replace`), and sent back as copies.
        async split(gif, { prefix = '', replace = true } = {}) {
            const result = await self.flipset.split(gif);
            const kept = new Map([...result.files].filter(([name]) => !name.endsWith('.ctr')));
            if (result.status === 0 || replace) {
                if (replace)
                    files.clear();
                for (const [name, bytes] of kept)
                    files.set(prefix + name, bytes);
                filesChanged();
            }
            const copies = new Map([...kept].map(([name, bytes]) => [name, bytes.slice()]));
            return [{ ...result, files: copies }, [...copies.values()].map((b) => b.buffer)];
        },
        // Assembles over the files kept. The animation goes to the page for
        // its preview to take over, without a copy; "Download GIF" assembles
        // the same control text again, which gives the same bytes, so an edit
        // copies nothing it does not show.
        async assemble(control) {
            held ??= await self.flipset.keep(files);
            const result = await self.flipset.assemble(control, held);
            last = result.gif ? control : null;
            if (!result.gif)
                return [{ ...result, preview: null }, []];
            return [{ ...result, gif: null, preview: result.gif }, [result.gif.buffer]];
        },
        // The last animation assembled.
        async lastGif() {
            if (last === null)
                return [null, []];
            const { gif } = await self.flipset.assemble(last, held);
            return [gif, gif ? [gif.buffer] : []];
        },
        async parse(text) {
            return [await self.flipset.parse(text), []];
        },
        async format(animation) {
            return [await self.flipset.format(animation), []];
        },
    };

    self.onmessage = async (event) => {
        const { id, method, args } = event.data;
        try {
            if (!Object.hasOwn(methods, method))
                throw new TypeError(`no such call: ${method}`);
            const [result, transfer] = await methods[method](...args);
            self.postMessage({ id, result }, transfer);
        } catch (error) {
            self.postMessage({ id, error: { name: error.name, message: error.message } });
        }
    };
})();
