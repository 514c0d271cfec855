"""The edits, the library's own, on records from Python: each result decoded
frame by frame by Pillow, composited, against the frames expected."""
import io

import pytest

import flipset
from conftest import FIXTURES, fixture_id

Image = pytest.importorskip("PIL.Image", reason="Pillow (python3-pil) decodes the results")


def shown(gif):
    """Each frame as Pillow shows it, composited over those before: (RGBA bytes, ms)."""
    image = Image.open(io.BytesIO(bytes(gif)))
    frames = []
    for index in range(image.n_frames):
        image.seek(index)
        frames.append((image.convert("RGBA").tobytes(), image.info.get("duration", 0)))
    return frames


def solid_frames_gif(count=5, size=(8, 6)):
    """A GIF whose frames each cover the whole screen in a colour of their own:
    no frame draws over another, so any order shows every picture whole."""
    frames = [Image.new("RGB", size, (40 * i % 256, 255 - 30 * i, 90 + 20 * i))
              for i in range(count)]
    out = io.BytesIO()
    frames[0].save(out, "GIF", save_all=True, append_images=frames[1:], loop=0,
                   duration=[80 + 10 * i for i in range(count)], disposal=1)
    return out.getvalue()


SOLID = solid_frames_gif()
BOUNCE = next(p for p in FIXTURES if p.name == "bounce.gif").read_bytes()


# (name, edit, the frames shown afterwards as indices of the input's, their
# durations from the input's, or None where only the total is fixed)
EDITS = [
    ("reverse", lambda a: a.reverse(), lambda n: list(range(n))[::-1],
     lambda d, n: d[::-1]),
    ("ping_pong", lambda a: a.ping_pong(), lambda n: list(range(n)) + list(range(n - 2, 0, -1)),
     lambda d, n: d + d[n - 2:0:-1]),
    ("duplicate", lambda a: a.duplicate(), lambda n: [i for i in range(n) for _ in (0, 1)],
     lambda d, n: [x for x in d for _ in (0, 1)]),
    ("move the first to the end", lambda a: a.move([0], len(a.frames)),
     lambda n: list(range(1, n)) + [0], lambda d, n: d[1:] + d[:1]),
    ("drop every other", lambda a: a.drop(slice(1, None, 2)),
     lambda n: list(range(0, n, 2)), lambda d, n: d[::2]),
    ("keep every other, keeping time", lambda a: a.keep(range(0, len(a.frames), 2),
                                                        keep_time=True),
     lambda n: list(range(0, n, 2)),
     lambda d, n: [d[i] + (d[i + 1] if i + 1 < n else 0) for i in range(0, n, 2)]),
    ("set_delay of every other", lambda a: a.set_delay(7, slice(0, None, 2)),
     lambda n: list(range(n)), lambda d, n: [70 if i % 2 == 0 else d[i] for i in range(n)]),
    ("set_rate 25 fps", lambda a: a.set_rate(25), lambda n: list(range(n)),
     lambda d, n: [40] * n),
    ("retime twice as fast", lambda a: a.retime(2.0), lambda n: list(range(n)), None),
]


# The fixtures with frames enough to reorder.
SEVERAL = [p for p in FIXTURES if Image.open(p).n_frames >= 3]


@pytest.mark.parametrize("name,edit,order,durations", EDITS, ids=[e[0] for e in EDITS])
@pytest.mark.parametrize("gif", [SOLID] + [p.read_bytes() for p in SEVERAL],
                         ids=["solid frames"] + [fixture_id(p) for p in SEVERAL])
def test_an_edit_shows_the_frames_expected(name, edit, order, durations, gif):
    parts = flipset.split(gif)
    assert parts.ok
    before = shown(gif)
    animation = parts.animation
    dependent = edit(animation)
    result = flipset.assemble(animation, parts.files)
    assert result.ok, result.text
    after = shown(result.gif)
    n = len(before)
    expected = [before[i][0] for i in order(n)]
    assert len(after) == len(expected)
    # A frame that covers the screen with no transparent colour shows its own
    # picture wherever it stands: the picture it showed in the input.
    header = animation.header
    for index, (frame, (pixels, _)) in enumerate(zip(animation.frames, after)):
        if (frame.transparent is False and frame.posx == frame.posy == 0
                and frame.width >= header.sizex and frame.height >= header.sizey):
            assert pixels == expected[index], f"frame {index}"
    old = [ms for _, ms in before]
    new = [ms for _, ms in after]
    if durations is not None:
        assert new == durations(old, n)
    else:
        assert abs(sum(new) - sum(old) / 2) <= 10 and min(new) >= min(20, min(old))
    if gif == SOLID:
        assert all(f.depends is False for f in animation.frames) and dependent == 0


def test_the_solid_frames_are_whole_so_every_frame_is_checked():
    animation = flipset.split(SOLID).animation
    assert [(f.transparent, f.depends, f.width, f.height) for f in animation.frames] == \
        [(False, False, 8, 6)] * 5


def test_frames_that_draw_over_others_are_counted_when_moved():
    parts = flipset.split(BOUNCE)
    assert [f.depends for f in parts.animation.frames] == [False] + [True] * 8
    def edited(edit):
        return edit(flipset.split(BOUNCE).animation)

    assert edited(lambda a: a.retime(0.5)) == 0  # timing moves no picture
    assert edited(lambda a: a.drop([4])) == 1  # the fifth sprite follows the third
    assert edited(lambda a: a.move([8], 1)) == 2  # the last sprite and the first swap neighbours
    assert edited(lambda a: a.duplicate([2])) == 1  # the sprite drawn twice follows itself
    assert edited(lambda a: a.ping_pong()) == 7  # the way back: every sprite but the last
    assert edited(lambda a: a.reverse()) == 8  # every sprite: the meadow comes last
    assert edited(lambda a: a.move([0], 9)) == 1  # the first sprite lost the meadow


def test_remove_repeats_undoes_duplicate():
    parts = flipset.split(SOLID)
    animation = parts.animation
    assert animation.duplicate() == 0
    doubled = shown(flipset.assemble(animation, parts.files).gif)
    assert len(doubled) == 10
    assert animation.remove_repeats(parts.files) == 0
    assert [f.filename for f in animation.frames] == [f.filename for f in
                                                      flipset.split(SOLID).animation.frames]
    # Each repeat's time went to the frame it repeated.
    again = shown(flipset.assemble(animation, parts.files).gif)
    assert [p for p, _ in again] == [p for p, _ in shown(SOLID)]
    assert [ms for _, ms in again] == [2 * ms for _, ms in shown(SOLID)]


@pytest.mark.parametrize("place", ["top-left", "centre"])
def test_concat_shows_both_animations_on_a_grown_screen(place):
    first = flipset.split(SOLID)
    wide = solid_frames_gif(3, (12, 4))
    second = flipset.split(wide)
    files = dict(first.files)
    animation = first.animation
    animation.header.loopcount = 2
    animation.concat(second.animation, second.files, files=files, place=place)
    # The second animation's files were added under names of their own.
    assert set(first.files) < set(files)
    assert all(bytes(files[f.filename]) for f in animation.frames)
    result = flipset.assemble(animation, files)
    assert result.ok, result.text
    image = Image.open(io.BytesIO(bytes(result.gif)))
    assert image.size == (12, 6) and image.info["loop"] == 2
    frames = shown(result.gif)
    mine, theirs = shown(SOLID), shown(wide)
    # The screen grew, so the second animation's frames would show the first's
    # last picture beside them: a clearing frame goes first, with part of the
    # time of the frame before it.
    assert len(frames) == 5 + 1 + 3
    durations = [ms for _, ms in frames]
    assert durations[:4] == [ms for _, ms in mine][:4]
    assert durations[4] + durations[5] == mine[4][1]
    assert durations[-3:] == [ms for _, ms in theirs]
    left, top = (0, 0) if place == "top-left" else (0, 1)
    for (pixels, _), (expected, _) in zip(frames[-3:], theirs):
        frame = Image.frombytes("RGBA", (12, 6), pixels).crop((left, top, left + 12, top + 4))
        assert frame.tobytes() == expected
    for (pixels, _), (expected, _) in zip(frames[:4], mine):
        frame = Image.frombytes("RGBA", (12, 6), pixels).crop((0, 0, 8, 6))
        assert frame.tobytes() == expected


def test_edits_that_do_not_fit_raise_and_leave_the_records_as_they_were():
    parts = flipset.split(SOLID)
    animation = parts.animation
    frames = list(animation.frames)
    for edit in (lambda: animation.retime(0), lambda: animation.drop(range(5)),
                 lambda: animation.move([0], 0), lambda: animation.set_delay(70000),
                 lambda: animation.reverse([7])):
        with pytest.raises((ValueError, IndexError)):
            edit()
        assert animation.frames == frames
