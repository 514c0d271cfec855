// The package's types as a CommonJS program under --strict sees them: the
// same calls through require(), connect() among them, as a promise.
import flipset = require('flipset');

export async function slowDown(gif: Uint8Array, worker: Worker): Promise<Uint8Array> {
    const api = await flipset.connect(worker);
    const parts = await api.split(gif);
    if (parts.animation === null || parts.files === null)
        throw new Error(parts.text);
    await flipset.retime(parts.animation, 0.5);
    const result = await flipset.assemble(parts.animation, parts.files);
    if (result.gif === null)
        throw new Error(result.text);
    return result.gif;
}
