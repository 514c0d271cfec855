"""Records that keep the animation: loop count (play once too), extensions,
frame facts, any number of images; checked values and names; a cheap look;
progress and Ctrl-C within a run. Loops and extensions are read back by Pillow."""
import _thread
import dataclasses
import io
import os
import re
import signal
import subprocess
import sys

import pytest

import flipset
from conftest import FIXTURES

Image = pytest.importorskip("PIL.Image", reason="Pillow (python3-pil) reads the results back")

BOUNCE = next(p for p in FIXTURES if p.name == "bounce.gif").read_bytes()
PILLOW = next(p for p in FIXTURES if p.name == "pillow.gif").read_bytes()


def pillow_info(gif):
    return Image.open(io.BytesIO(bytes(gif))).info


@pytest.mark.parametrize("loop", [None, 0, 1, 3, 65535])
def test_the_loop_count_goes_through_split_and_assembly(loop):
    parts = flipset.split(BOUNCE)
    parts.animation.header.loopcount = loop
    gif = flipset.assemble(parts.animation, parts.files).gif
    info = pillow_info(gif)
    if loop is None:
        assert "loop" not in info  # no looping extension: it plays once
    else:
        assert info["loop"] == loop
    again = flipset.split(gif)
    assert again.loop_count == loop and again.animation.header.loop_count == loop
    # Assembled from the records of the split, it stays what it was.
    assert flipset.assemble(again.animation, again.files).gif == gif


def test_a_gif_that_plays_once_still_plays_once_after_an_edit():
    parts = flipset.split(BOUNCE)
    parts.animation.header.loopcount = None
    once = flipset.assemble(parts.animation, parts.files).gif
    edited = flipset.split(once)
    assert edited.animation.header.loopcount is None
    edited.animation.retime(2.0)
    assert "loop" not in pillow_info(flipset.assemble(edited.animation, edited.files).gif)
    # The control text cannot say it: it says 0.
    assert flipset.format(edited.animation).splitlines()[1].split()[-1] == "0"


def test_extensions_are_kept_in_their_places_and_can_be_dropped():
    parts = flipset.split(PILLOW)
    animation = parts.animation
    xmp = flipset.Extension(flipset.Extension.APPLICATION, 2,
                            b"\x0bXMP DataXMP\x05<x/>\x01\x00")
    animation.extensions = [flipset.Extension.comment("made here"), xmp,
                            flipset.Extension.comment(b"the end", len(animation.frames))]
    gif = flipset.assemble(animation, parts.files).gif
    assert pillow_info(gif)["comment"] == b"made here"
    again = flipset.split(gif)
    assert again.animation.extensions == animation.extensions
    assert [e.text for e in again.animation.extensions if e.label == 0xFE] == ["made here",
                                                                            "the end"]
    assert flipset.look(gif).animation.extensions == animation.extensions
    # An edit moves them with the frames they stand before: leaving out the
    # first two frames, the XMP stands before the first.
    again.animation.drop([0, 1])
    assert [e.before for e in again.animation.extensions] == [0, 0, 4]
    dropped = flipset.assemble(animation, parts.files, drop_extensions=True).gif
    assert "comment" not in pillow_info(dropped) and flipset.split(dropped).animation.extensions == []


def test_a_long_comment_spans_sub_blocks():
    text = "x" * 600
    extension = flipset.Extension.comment(text)
    assert extension.data[0] == 255 and extension.data[-1] == 0 and extension.text == text


@pytest.mark.parametrize("record,field,value", [
    (2, "delay", -5), (2, "delay", 70000), (None, "loopcount", 65536), (1, "posx", -3),
    (3, "transpar", 300), (1, "disposal", 8), (2, "input", 2), (None, "background", 256),
])
def test_values_a_gif_cannot_hold_raise_naming_the_frame_and_field(record, field, value):
    parts = flipset.split(BOUNCE)
    target = parts.animation.header if record is None else parts.animation.frames[record]
    setattr(target, field, value)
    where = "animation.header" if record is None else f"animation.frames[{record}]"
    for call in (lambda: flipset.check(parts.animation),
                 lambda: flipset.assemble(parts.animation, parts.files)):
        with pytest.raises(ValueError, match=re.escape(f"{where}.{field}")):
            call()
    # The control text keeps what it says, as the command line reads it.
    assert flipset.parse(flipset.format(parts.animation)).ok


@pytest.mark.parametrize("name", ["a\x00b.gif", b"a\x00b.gif"])
def test_a_name_with_a_nul_is_refused(name):
    parts = flipset.split(BOUNCE)
    parts.animation.frames[0].filename = name
    with pytest.raises(ValueError):
        flipset.assemble(parts.animation, parts.files)


def test_names_keep_their_bytes_as_str_or_bytes():
    parts = flipset.split(BOUNCE)
    raw = b"caf\xe9-\xff.gif"  # not UTF-8
    files = {**parts.files, raw: parts.files["_001_.gif"]}
    animation = parts.animation
    animation.frames[0].filename = raw
    by_bytes = flipset.assemble(animation, files)
    animation.frames[0].filename = raw.decode("utf-8", "surrogateescape")
    by_str = flipset.assemble(animation, files)
    assert by_bytes.ok and by_str.ok and by_bytes.gif == by_str.gif
    assert raw in flipset.format(animation).encode("utf-8", "surrogateescape")


def test_a_look_gives_the_records_of_a_split():
    for path in FIXTURES:
        gif = path.read_bytes()
        looked, parts = flipset.look(gif), flipset.split(gif)
        assert looked.ok and looked.animation == parts.animation
        assert [dataclasses.astuple(f) for f in looked.animation.frames] == \
            [dataclasses.astuple(f) for f in parts.animation.frames]
    damaged = flipset.look(BOUNCE[:700])
    assert not damaged.ok and damaged.animation is None


def test_a_split_in_memory_takes_any_number_of_images():
    parts = flipset.split(BOUNCE)
    animation = parts.animation
    while len(animation.frames) < 1001:
        animation.duplicate()
    animation.keep(range(1001))
    big = flipset.assemble(animation, parts.files).gif
    again = flipset.split(big)
    assert again.ok, again.text
    assert len(again.animation.frames) == 1001
    assert "_999_.gif" in again.files and "_1000_.gif" in again.files
    assert "_1001_.gif" in again.files and "_1002_.gif" not in again.files
    assert again.animation.frames[-1].filename == "_1001_.gif"


def many_frames_gif(count=3000):
    parts = flipset.split(BOUNCE)
    animation = parts.animation
    while len(animation.frames) < count:
        animation.duplicate()
    return flipset.assemble(animation, parts.files, copy=True).gif


def test_progress_is_called_as_the_run_goes_and_an_exception_stops_it():
    gif = many_frames_gif()
    seen = []

    def progress(frames, done):
        seen.append((frames, done))

    assert flipset.split(gif, progress=progress).ok
    assert len(seen) >= 3000 and seen == sorted(seen) and seen[-1][1] <= len(gif)

    class Enough(Exception):
        pass

    calls = []

    def stop_at_ten(frames, done):
        calls.append(frames)
        if frames >= 10:
            raise Enough

    for run in (lambda: flipset.split(gif, progress=stop_at_ten),
                lambda: flipset.look(gif, progress=stop_at_ten),
                lambda: flipset.assemble(flipset.split(gif).animation, flipset.split(gif).files,
                                         progress=stop_at_ten)):
        calls.clear()
        with pytest.raises(Enough):
            run()
        assert max(calls) < 20  # stopped where it was, not at the end


def test_ctrl_c_stops_a_run_within_a_frame():
    gif = many_frames_gif()
    reached = []

    def interrupt_at_ten(frames, done):
        reached.append(frames)
        if frames == 10:
            _thread.interrupt_main()  # as Ctrl-C does: the signal comes mid-run

    with pytest.raises(KeyboardInterrupt):
        flipset.split(gif, progress=interrupt_at_ten)
    assert max(reached) <= 11


def test_ctrl_c_reaches_a_run_that_has_no_progress_callback(tmp_path):
    source = tmp_path / "many.gif"
    source.write_bytes(many_frames_gif(20000))
    program = (
        "import sys, flipset\n"
        "gif = open(sys.argv[1], 'rb').read()\n"
        "try:\n"
        "    print('running', flush=True)\n"
        "    while True:\n"
        "        flipset.split(gif)\n"
        "except KeyboardInterrupt:\n"
        "    print('interrupted', flush=True)\n")
    process = subprocess.Popen([sys.executable, "-c", program, str(source)],
                               stdout=subprocess.PIPE, text=True,
                               preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    assert process.stdout.readline() == "running\n"
    os.kill(process.pid, signal.SIGINT)
    out, _ = process.communicate(timeout=120)
    assert out == "interrupted\n" and process.returncode == 0


def test_a_mapping_of_colliding_names_is_refused_by_every_call_that_takes_files():
    parts = flipset.split(BOUNCE)
    colliding = {**parts.files, b"_001_.gif": parts.files["_001_.gif"]}
    for call in (lambda: flipset.assemble(parts.control, colliding),
                 lambda: flipset.assemble(parts.animation, colliding),
                 lambda: parts.animation.remove_repeats(colliding)):
        with pytest.raises(ValueError, match="twice"):
            call()


def test_records_copy_and_pickle_and_edits_of_copies_read_the_facts_from_files():
    import copy
    import pickle
    parts = flipset.split(BOUNCE)
    for again in (copy.deepcopy(parts.animation), copy.copy(parts.animation),
                  pickle.loads(pickle.dumps(parts.animation))):
        assert again == parts.animation
        assert [f.depends for f in again.frames] == [False] + [True] * 8
        assert again.drop([4], files=parts.files) == 1
    assert flipset.parse(parts.control).animation.drop([4], files=parts.files) == 1
