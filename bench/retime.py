"""Slows a GIF down by half and makes it loop 3 times, with flipset and with
Pillow, and tells what each leaves of the original.

    python bench/retime.py GIF...

Runs under an interpreter that has flipset and Pillow (bench/run.sh's venv, or
any venv made with --system-site-packages over Debian's python3-pil). For each
tool it prints the output's size, its frame count and loop count, whether the
durations are twice the input's, how many frames Pillow's decoder shows
exactly as in the input, and whether every frame's compressed image data is
the input's, byte for byte.
"""
import io
import sys

from PIL import Image

import flipset


def shown(gif):
    """(RGBA pixels, duration) of every frame as Pillow shows it, and the loop count."""
    image = Image.open(io.BytesIO(gif))
    frames = []
    for n in range(image.n_frames):
        image.seek(n)
        frames.append((image.convert("RGBA").tobytes(), image.info.get("duration", 0)))
    return frames, image.info.get("loop")


def image_data(gif):
    """The compressed image data of every frame, from flipset's split of the GIF:
    each frame GIF ends with its image's LZW data and the trailer."""
    parts = flipset.split(gif)
    return [after_descriptor(parts.files[frame.filename]) for frame in parts.animation.frames]


def after_descriptor(frame_gif):
    """What follows the image descriptor and local colour table of a frame GIF."""
    packed = frame_gif[10]
    at = 13 + (3 << ((packed & 7) + 1) if packed & 0x80 else 0)
    while frame_gif[at] == 0x21:
        at += 2
        while frame_gif[at]:
            at += frame_gif[at] + 1
        at += 1
    descriptor_packed = frame_gif[at + 9]
    at += 10 + (3 << ((descriptor_packed & 7) + 1) if descriptor_packed & 0x80 else 0)
    return frame_gif[at:]


def with_flipset(gif):
    parts = flipset.split(gif)
    for frame in parts.animation.frames:
        frame.delay *= 2
    parts.animation.header.loopcount = 3
    return flipset.assemble(parts.animation, parts.files).gif


def with_pillow(gif):
    image = Image.open(io.BytesIO(gif))
    durations = []
    for n in range(image.n_frames):
        image.seek(n)
        durations.append(image.info.get("duration", 0) * 2)
    image.seek(0)
    out = io.BytesIO()
    image.save(out, "GIF", save_all=True, duration=durations, loop=3)
    return out.getvalue()


def main():
    for path in sys.argv[1:]:
        gif = open(path, "rb").read()
        before, _ = shown(gif)
        data = image_data(gif)
        print(f"{path}: {len(gif)} bytes, {len(before)} frames")
        for tool, retime in (("flipset", with_flipset), ("Pillow", with_pillow)):
            out = retime(gif)
            after, loop = shown(out)
            same = sum(a[0] == b[0] for a, b in zip(after, before))
            doubled = [d for _, d in after] == [2 * d for _, d in before]
            kept = image_data(out) == data
            print(f"  {tool:8} {len(out):7} bytes, {len(after)} frames, loop {loop}, "
                  f"durations doubled: {doubled}, frames shown as before: {same} of {len(before)}, "
                  f"image data byte for byte: {kept}")


if __name__ == "__main__":
    main()
