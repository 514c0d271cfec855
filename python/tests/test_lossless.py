"""Retiming and looping with flipset lose nothing: checked with Pillow as the decoder."""
import io

import pytest

import flipset
from conftest import FIXTURES, fixture_id

Image = pytest.importorskip("PIL.Image", reason="Pillow (python3-pil) decodes the results")


def decoded(gif):
    """Every frame as Pillow shows it (RGBA), with its duration; and the loop count."""
    image = Image.open(io.BytesIO(gif))
    frames = []
    for n in range(image.n_frames):
        image.seek(n)
        frames.append((image.convert("RGBA").tobytes(), image.info.get("duration")))
    return frames, image.info.get("loop")


def slow_down_and_loop(gif, times):
    parts = flipset.split(gif)
    for frame in parts.animation.frames:
        frame.delay *= 2
    parts.animation.header.loopcount = times
    return flipset.assemble(parts.animation, parts.files)


@pytest.mark.parametrize("path", FIXTURES, ids=fixture_id)
def test_half_the_speed_and_three_loops_keep_every_pixel(path):
    gif = path.read_bytes()
    result = slow_down_and_loop(gif, 3)
    assert result.ok, result.text
    before, _ = decoded(gif)
    after, loop = decoded(result.gif)
    assert loop == 3
    assert [pixels for pixels, _ in after] == [pixels for pixels, _ in before]
    assert [duration for _, duration in after] == [2 * duration for _, duration in before]
    # Nothing else changed, byte for byte: undoing the edit on a split of the
    # result gives exactly the plain reassembly of the input.
    back = flipset.split(result.gif)
    for frame in back.animation.frames:
        frame.delay //= 2
    back.animation.header.loopcount = 0
    plain = flipset.split(gif)
    assert flipset.assemble(back.animation, back.files).gif == \
        flipset.assemble(plain.control, plain.files).gif
