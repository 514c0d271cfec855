// The package's types as a program under --strict sees them: every call of
// the README, the records with their facts and extensions, the edits, workers.
import {
    assemble, concat, connect, dropFrames, keep, keepFrames, look, move, parse, pingPong, retime,
    reverse, setDelay, setRate, split, startWorkers, type Animation, type Name,
} from 'flipset';

const gif = new Uint8Array(8);
const parts = await split(gif, { keep: true, onProgress: (frames, bytes) => frames + bytes > 0 });
const animation: Animation | null = parts.animation;
if (animation !== null && parts.files !== null) {
    const loops: number | null = animation.header.loopcount;
    const name: Name = animation.frames[0].filename;
    const depends: boolean | null | undefined = animation.frames[0].depends;
    for (const extension of animation.extensions ?? [])
        extension.bytes.slice(extension.before, extension.label);
    const moved: number = await retime(animation, 2, { selection: [0, 1], allowFast: false });
    await setRate(animation, 25);
    await setDelay(animation, 7, { selection: (i) => i === 0 });
    await reverse(animation);
    await keepFrames(animation, [0], { keepTime: true });
    await dropFrames(animation, new Set([1]));
    await pingPong(animation);
    await move(animation, [0], 1);
    const files = new Map<Name, Uint8Array>(parts.files);
    await concat(animation, files, animation, parts.files, { place: 'centre' });
    const controller = new AbortController();
    const whole = await assemble(animation, files, { signal: controller.signal, dropExtensions: true });
    const bytes: Uint8Array | null = whole.gif;
    console.log(loops, name, depends, moved, bytes);
}
if (parts.kept)
    await assemble(parts.control ?? '', parts.kept, { view: true });
const kept = await keep({ 'a.gif': gif });
kept.release();
console.log((await look(gif)).animation?.frames.length, (await parse('x')).code);
const workers = await startWorkers(2);
const remote = await workers.split(gif, { transfer: true, keep: true });
if (remote.kept)
    await workers.assemble(remote.control ?? '', remote.kept);
workers.close();
const page = connect([] as unknown as Worker[]);
page.close();
