#!/usr/bin/python3
"""Writes a large animation of noisy frames, the same bytes on every run.

    make_workload.py OUT.gif MEGABYTES [--local]

Pillow encodes a dozen distinct 640x480 frames of noise (noise is what
compresses worst, so the image data is about as large as the pixels); the
animation repeats them at shifting positions and delays until it reaches the
size asked for. With --local every frame carries its own colour table.
"""
import io
import random
import struct
import sys

from PIL import Image

WIDTH, HEIGHT, DISTINCT = 640, 480, 12


def encoded_frame(seed):
    """Pillow's encoding of one noisy frame: (colour table, image data)."""
    rng = random.Random(seed)
    image = Image.frombytes("P", (WIDTH, HEIGHT), rng.randbytes(WIDTH * HEIGHT))
    image.putpalette(rng.randbytes(768))
    buffer = io.BytesIO()
    image.save(buffer, "GIF", optimize=False)
    gif = buffer.getvalue()
    packed = gif[10]
    table_end = 13 + (3 << ((packed & 7) + 1) if packed & 0x80 else 0)
    table = gif[13:table_end]
    at = table_end
    while gif[at] == 0x21:  # skip extensions up to the image
        at += 2
        while gif[at]:
            at += gif[at] + 1
        at += 1
    assert gif[at] == 0x2C
    descriptor_packed = gif[at + 9]
    at += 10
    if descriptor_packed & 0x80:
        size = 3 << ((descriptor_packed & 7) + 1)
        table = gif[at:at + size]
        at += size
    start = at
    at += 1  # LZW minimum code size
    while gif[at]:
        at += gif[at] + 1
    return table, gif[start:at + 1]


def main():
    out, megabytes = sys.argv[1], float(sys.argv[2])
    local = "--local" in sys.argv[3:]
    frames = [encoded_frame(seed) for seed in range(DISTINCT)]
    target = int(megabytes * 1_000_000)
    with open(out, "wb") as f:
        f.write(b"GIF89a" + struct.pack("<HHBBB", WIDTH + 64, HEIGHT + 48, 0xF7, 0, 0))
        f.write(frames[0][0])
        f.write(b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00")
        written, n = f.tell(), 0
        while written < target:
            table, data = frames[n % DISTINCT]
            disposal = (n % 3) + 1
            f.write(b"\x21\xf9\x04" + struct.pack("<BHBB", disposal << 2, 4 + n % 7, 0, 0))
            packed = 0x87 if local else 0x00
            f.write(b"\x2c" + struct.pack("<HHHHB", (n * 5) % 64, (n * 3) % 48, WIDTH, HEIGHT, packed))
            if local:
                f.write(table)
            f.write(data)
            written, n = f.tell(), n + 1
        f.write(b"\x3b")


if __name__ == "__main__":
    main()
