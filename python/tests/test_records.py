"""Records: read as the assembler reads a control file, written as a split writes one."""
import dataclasses

import pytest

import flipset
from conftest import FIXTURES, fixture_id


@pytest.mark.parametrize("path", FIXTURES, ids=fixture_id)
def test_a_splits_control_text_reads_and_writes_back_exactly(path):
    parts = flipset.split(path.read_bytes())
    parsed = flipset.parse(parts.control)
    assert (parsed.status, parsed.code, parsed.text) == (0, 0, "\nno errors\n")
    # The text says what a control file can: loop count 0 whatever the input
    # had, and no extensions; the split's records keep both.
    as_text = dataclasses.replace(parts.animation, extensions=[], header=dataclasses.replace(
        parts.animation.header, loopcount=0))
    assert parsed.animation == as_text
    assert flipset.format(parsed.animation) == parts.control
    assert flipset.format(as_text) == parts.control
    assert flipset.parse(flipset.format(parts.animation)).animation.frames == parts.animation.frames
    # Lines are where the names stand: the header on line 2, the frames from line 4 on.
    assert parts.animation.header.line == 2
    assert [f.line for f in parts.animation.frames] == list(range(4, 4 + len(parts.animation.frames)))


def test_numbers_are_read_as_the_assembler_reads_them():
    parsed = flipset.parse("; a comment\nhead.gif 10 -5 3 0 4294967299 ; wraps to 3\r\n\n"
                           "f1.gif 1 2 1 2 1 600 -1\nf2.gif\n-3 4\n0 3 0 70000 255 ;\nlast.gif")
    assert parsed.ok
    assert parsed.animation == flipset.Animation(
        flipset.Header("head.gif", 10, -5, 3, 0, 3),
        [flipset.Frame("f1.gif", 1, 2, 1, 2, 1, 600, -1),
         flipset.Frame("f2.gif", -3, 4, 0, 3, 0, 70000, 255)])
    assert (parsed.animation.header.line, parsed.animation.frames[1].line) == (2, 5)


def test_every_32_bit_number_and_any_name_bytes_come_back():
    names = ["h.gif", "x" * 256, "caf\u00e9.gif", "raw-\udcff\udc80.gif", "\u56fe.gif"]
    animation = flipset.Animation(
        # The loop count is read as the 16 bits the looping extension holds.
        flipset.Header(names[0], -2**31, 2**31 - 1, -1, 255, 65535),
        [flipset.Frame(name, -1, 0, 7, 8, 2, 2**31 - 1, -2**31) for name in names[1:]])
    text = flipset.format(animation)
    again = flipset.parse(text)
    assert again.ok and again.animation == animation
    assert flipset.format(again.animation) == text
    # The names are the bytes a control file holds: UTF-8, and raw bytes as they were.
    raw = text.encode("utf-8", "surrogateescape")
    assert b"caf\xc3\xa9.gif" in raw and b"raw-\xff\x80.gif" in raw
    assert flipset.parse(raw).animation == animation


def test_an_animation_of_no_frames():
    parsed = flipset.parse("h.gif 1 2 3 4 5")
    assert parsed.ok and parsed.animation == flipset.Animation(flipset.Header("h.gif", 1, 2, 3, 4, 5))
    assert flipset.parse(flipset.format(parsed.animation)).animation == parsed.animation


@pytest.mark.parametrize("control", [
    "header.gif 0 0 -1 -1 0\none.gif 0 +1 0 0 0 5 -1\n",
    "header.gif 0 0 -1 -1 0\none.gif 0 0\n",
    "header.gif 0 0 -1 -1\n",
    "header.gif 0 0 -1 -1 0\n" + "n" * 300 + "\n",
    "header.gif 0 0 x -1 0\n",
], ids=["plus", "cut frame", "cut header", "long name", "letter"])
def test_a_failed_read_is_the_assemblers_report(control):
    parts = flipset.split(next(p for p in FIXTURES if p.name == "bounce.gif").read_bytes())
    files = {"header.gif": parts.files["_000_.gif"], "one.gif": parts.files["_001_.gif"]}
    parsed = flipset.parse(control)
    assembled = flipset.assemble(control, files)
    assert parsed.animation is None and not parsed.ok
    assert (parsed.status, parsed.code, parsed.line, parsed.text) == \
        (assembled.status, assembled.code, assembled.line, assembled.text)


@pytest.mark.parametrize("name", [
    "", "b c.gif", "b;c.gif", "b\tc.gif", "b\x1a", "x" * 257, "\u00e9" * 129, "a\x00b",
], ids=["empty", "blank", "semicolon", "tab", "control", "257 bytes", "258 UTF-8 bytes", "NUL"])
@pytest.mark.parametrize("record", ["header", "frame"])
def test_format_refuses_names_no_control_file_can_hold(name, record):
    header, frame = flipset.Header("h.gif", 0, 0, 0, 0, 0), flipset.Frame("a.gif", 0, 0, 0, 0, 0, 5, -1)
    if record == "header":
        header.filename = name
    else:
        frame.filename = name
    animation = flipset.Animation(header, [flipset.Frame("ok.gif", 0, 0, 0, 0, 0, 5, -1), frame])
    with pytest.raises(ValueError, match="header" if record == "header" else r"frames\[1\]"):
        flipset.format(animation)
    with pytest.raises(ValueError):
        flipset.assemble(animation, {})


@pytest.mark.parametrize("control", ["", "; nothing but a comment\n", "\x1aheader.gif 1 2 3 4 5"],
                         ids=["empty", "comment", "ends at once"])
def test_a_text_without_a_header_is_a_record_cut_short(control):
    # The assembler would first try to open the header GIF of no name (code 5);
    # parse opens nothing.
    assert (flipset.parse(control).code, flipset.parse(control).line) == (30, 2 if control.startswith(";") else 1)
