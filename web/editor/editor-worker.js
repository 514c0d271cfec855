// The editor's worker: the flipset API served by messages, so that splitting
// and assembling big GIFs never holds up the page. build.mjs puts this behind
// the module and the API in one script, which the page starts from a blob
// (pages opened from the disk may start no worker from a file).
//   request: { id, method, args }  reply: { id, result } or { id, error }
'use strict';
self.onmessage = async (event) => {
    const { id, method, args } = event.data;
    try {
        if (!['split', 'assemble', 'version'].includes(method))
            throw new TypeError(`no such call: ${method}`);
        const result = await self.flipset[method](...args);
        // The bytes go to the page, not back and forth: hand them over.
        const transfer = [];
        if (result && result.gif)
            transfer.push(result.gif.buffer);
        if (result && result.files)
            for (const bytes of result.files.values())
                transfer.push(bytes.buffer);
        self.postMessage({ id, result }, [...new Set(transfer)]);
    } catch (error) {
        self.postMessage({ id, error: { name: error.name, message: error.message } });
    }
};
