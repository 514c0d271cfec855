// The preview: the assembled animation drawn frame by frame on a canvas, so
// that people can pause it, step through it and zoom. The browser's own GIF
// decoder (ImageDecoder) does the decoding, off the page's thread, one frame
// at a time; where it is missing the animation plays as an image.
'use strict';
(() => {
    function createPreview({ canvas, image, stage, onFrame, onShown }) {
        const context = canvas.getContext('2d');
        let decoder = null;
        let count = 0;
        let index = 0;
        let playing = true;
        let timer = 0;
        let generation = 0;  // a newer animation cancels the drawing of an older one
        let zoom = 'fit';
        const supported = typeof ImageDecoder === 'function';

        // "fit": as large as the stage, both ways, without scrolling it.
        function applyZoom() {
            const room = stage.getBoundingClientRect();
            const style = getComputedStyle(stage);
            const edges = 2 * (parseFloat(style.paddingLeft) + parseFloat(style.borderLeftWidth));
            const wide = Math.max(1, room.width - edges);
            const high = Math.max(1, (parseFloat(style.maxHeight) || room.height) - edges);
            for (const [target, width, height] of [[canvas, canvas.width, canvas.height],
                                                   [image, image.naturalWidth, image.naturalHeight]]) {
                const scale = zoom === 'fit' ? Math.min(wide / (width || 1), high / (height || 1)) : Number(zoom);
                target.style.width = `${Math.floor(width * scale)}px`;
                target.style.height = `${Math.floor(height * scale)}px`;
            }
        }
        new ResizeObserver(() => zoom === 'fit' && applyZoom()).observe(stage);
        // Shown once the browser has decoded the image's first frame.
        image.addEventListener('load', () => {
            applyZoom();
            if (!image.hidden)
                onShown();
        });

        function showImage(blob) {
            if (image.src)
                URL.revokeObjectURL(image.src);
            image.src = URL.createObjectURL(blob);
            image.hidden = false;
            canvas.hidden = true;
        }

        async function draw(at, own) {
            const { image: frame } = await decoder.decode({ frameIndex: at });
            if (own !== generation) {
                frame.close();
                return 0;
            }
            if (canvas.width !== frame.displayWidth || canvas.height !== frame.displayHeight) {
                canvas.width = frame.displayWidth;
                canvas.height = frame.displayHeight;
                applyZoom();
            }
            context.clearRect(0, 0, canvas.width, canvas.height);
            context.drawImage(frame, 0, 0);
            // Browsers show delays under 2 hundredths as 10; so does this.
            const duration = frame.duration ? frame.duration / 1000 : 100;
            frame.close();
            index = at;
            onFrame(index, count);
            return duration < 20 ? 100 : duration;
        }

        // One frame is drawn at a time, in the order asked: a step never
        // races a frame the timer has started.
        let queue = Promise.resolve();
        function enqueue(job) {
            const done = queue.then(job);
            queue = done.catch(() => {});
            return done;
        }

        function schedule(own, wait) {
            clearTimeout(timer);
            if (playing && count > 1)
                timer = setTimeout(() => enqueue(async () => {
                    if (own !== generation || !playing)
                        return;
                    schedule(own, await draw((index + 1) % count, own).catch(() => 0));
                }), wait);
        }

        // Plays `gif` from the frame the old animation stood at. The decoder
        // takes the bytes over rather than copying them on this thread.
        async function present(gif, own) {
            if (!supported) {
                showImage(new Blob([gif], { type: 'image/gif' }));
                return;
            }
            decoder?.close();
            decoder = new ImageDecoder({ data: gif, type: 'image/gif', transfer: [gif.buffer] });
            await decoder.tracks.ready;
            if (own !== generation)
                return;
            count = decoder.tracks.selectedTrack.frameCount;
            if (!image.hidden) {
                image.hidden = true;
                canvas.hidden = false;
                URL.revokeObjectURL(image.src);
                image.removeAttribute('src');
            }
            const wait = await draw(Math.min(index, count - 1), own);
            if (own === generation)
                onShown();
            schedule(own, wait);
        }

        // The first picture of the GIF in `blob`, as a GIF of its own, read
        // from the start of the file; null when it is not within the first
        // 4 MB or the file cannot be read.
        async function firstPicture(blob) {
            try {
                for (let size = 256 << 10; ; size *= 4) {
                    const bytes = new Uint8Array(await blob.slice(0, size).arrayBuffer());
                    const first = self.EditorModel.firstPicture(bytes);
                    if (first || size >= blob.size || size >= 4 << 20)
                        return first;
                }
            } catch {
                return null;
            }
        }

        return {
            // The GIF a person opened, while it is split and assembled: its
            // first picture, still. Not the whole GIF as an image, which
            // played at once, but which the page read into memory in parts:
            // when the garbage collector freed them (20 MB) it held the page's
            // thread for 0.3 to 0.4 s, in the middle of the first edit.
            async showOpened(blob) {
                const own = ++generation;
                clearTimeout(timer);
                index = 0;
                const first = await firstPicture(blob);
                if (first && own === generation)
                    await present(first, own).catch(() => {});  // one the browser cannot decode: the split says why
            },
            // A new animation: shown from the frame the old one stood at.
            async show(gif, { fromStart = false } = {}) {
                const own = ++generation;
                clearTimeout(timer);
                if (fromStart)
                    index = 0;
                await present(gif, own);
            },
            // Nothing to show (the GIF opened could not be split).
            clear() {
                ++generation;
                clearTimeout(timer);
                decoder?.close();
                decoder = null;
                count = 0;
                context.clearRect(0, 0, canvas.width, canvas.height);
                if (image.src)
                    URL.revokeObjectURL(image.src);
                image.removeAttribute('src');
                image.hidden = true;
                canvas.hidden = false;
                onFrame(-1, 0);
            },
            get playing() { return playing; },
            get canControl() { return supported; },
            setPlaying(on) {
                playing = on;
                if (decoder && count)
                    schedule(generation, 0);
                if (!on)
                    clearTimeout(timer);
            },
            async step(delta) {
                playing = false;
                clearTimeout(timer);
                if (decoder && count)
                    await enqueue(() => draw((index + delta + count) % count, generation));
            },
            // Stops at frame `at`.
            async goTo(at) {
                playing = false;
                clearTimeout(timer);
                if (decoder && count)
                    await enqueue(() => draw(Math.max(0, Math.min(at, count - 1)), generation));
            },
            setZoom(value) {
                zoom = value;
                applyZoom();
            },
            get index() { return index; },
            get count() { return count; },
        };
    }
    self.createPreview = createPreview;
})();
