"""Runs from Python give the command line's files and reports, byte for byte."""
import dataclasses
import os
import signal
import subprocess
import sys
import time

import pytest

import flipset
from conftest import FIXTURES, fixture_id

BOUNCE = next(p for p in FIXTURES if p.name == "bounce.gif").read_bytes()


def same_report(result, tool):
    assert (result.status, result.text) == (tool.status, tool.out)


@pytest.mark.parametrize("path", FIXTURES, ids=fixture_id)
def test_split_and_assembly_are_the_command_lines(path, run_tool, tmp_path):
    gif = path.read_bytes()
    tool = run_tool([str(path)])
    assert tool.status == 0, tool.out
    parts = flipset.split(gif)
    same_report(parts, tool)
    assert (parts.code, parts.line) == (0, 1)
    # In the order the split finished them: the header GIF, the frames, the control file.
    assert list(parts.files) == sorted(n for n in tool.files if n.endswith(".gif")) + ["_000_.ctr"]
    assert parts.files == tool.files
    assert parts.control == tool.files["_000_.ctr"].decode("ascii")

    assembled_tool = run_tool(["_000_.ctr", "out.gif"], tool.files)
    assert assembled_tool.status == 0, assembled_tool.out
    # Records that say what the control text says (loop count 0, no
    # extensions) assemble what the command line assembles from it.
    as_text = dataclasses.replace(parts.animation, extensions=[], header=dataclasses.replace(
        parts.animation.header, loopcount=0))
    for control in (parts.control, parts.control.encode(), as_text):
        again = flipset.assemble(control, parts.files)
        same_report(again, assembled_tool)
        assert again.gif == assembled_tool.files["out.gif"]


@pytest.mark.parametrize("path", FIXTURES, ids=fixture_id)
def test_the_file_calls_and_python_m_are_the_command_lines(path, run_tool, run_module, tmp_path):
    tool = run_tool([str(path)])
    module = run_module([str(path)])
    assert (module.status, module.out, module.files) == (tool.status, tool.out, tool.files)

    into = tmp_path / "split_file"
    into.mkdir()
    report = flipset.split_file(path, into)
    assert isinstance(report, flipset.Report) and report.ok
    same_report(report, tool)
    assert {p.name: p.read_bytes() for p in into.iterdir()} == tool.files

    assembled_tool = run_tool(["_000_.ctr", "out.gif"], tool.files)
    assembled_module = run_module(["_000_.ctr", "out.gif"], tool.files)
    assert (assembled_module.status, assembled_module.out, assembled_module.files) == \
        (assembled_tool.status, assembled_tool.out, assembled_tool.files)
    output = tmp_path / "out.gif"
    report = flipset.assemble_file(into / "_000_.ctr", str(output), str(into).encode())
    same_report(report, assembled_tool)
    assert output.read_bytes() == assembled_tool.files["out.gif"]


def damaged_gifs():
    yield "empty", b""
    yield "not a GIF", b"PNG\r\n" + BOUNCE[5:]
    yield "cut in the colour table", BOUNCE[:20]
    for length in (800, 1200, len(BOUNCE) - 1):
        yield f"cut at {length}", BOUNCE[:length]
    yield "unknown block", BOUNCE[:-1] + b"\x99"


@pytest.mark.parametrize("name,gif", list(damaged_gifs()), ids=lambda v: v if isinstance(v, str) else "")
def test_failed_splits_are_the_command_lines(name, gif, run_tool, tmp_path):
    source = tmp_path / "input.gif"
    source.write_bytes(gif)
    tool = run_tool([str(source)])
    assert tool.status == 1
    parts = flipset.split(gif)
    same_report(parts, tool)
    assert parts.files == tool.files  # the frames so far, as the command line leaves them
    if parts.control is None:
        assert "_000_.ctr" not in tool.files and parts.animation is None


def failing_controls():
    parts = flipset.split(BOUNCE)
    text = parts.control
    yield "a frame GIF missing", text.replace("_004_.gif", "nothere.gif"), parts.files
    yield "the header GIF missing", text, {k: v for k, v in parts.files.items() if k != "_000_.gif"}
    yield "a number it cannot read", text.replace(" 38 ", " 3x8 "), parts.files
    yield "a record cut short", text[:-20], parts.files
    yield "a name too long", text.replace("_006_.gif", "n" * 257), parts.files
    yield "an empty control file", "", parts.files
    yield "not a GIF", text, {**parts.files, "_003_.gif": b"GIX89a"}
    frame = bytes(parts.files["_003_.gif"])
    yield "no global colour table", text, {**parts.files,
                                           "_003_.gif": frame[:10] + bytes([frame[10] & 0x7F]) + frame[11:]}


@pytest.mark.parametrize("name,control,files", list(failing_controls()),
                         ids=lambda v: v if isinstance(v, str) and len(v) < 40 else "")
def test_failed_assemblies_are_the_command_lines(name, control, files, run_tool, run_module):
    tool = run_tool(["control.ctr", "out.gif"], {**files, "control.ctr": control.encode()})
    assert tool.status == 1 and "out.gif" not in tool.files, tool.out
    result = flipset.assemble(control, files)
    same_report(result, tool)
    assert result.gif is None
    assert not result.ok
    # The report names the line the command line names.
    assert f"error in line {result.line} ({result.code})" in tool.out
    module = run_module(["control.ctr", "out.gif"], {**files, "control.ctr": control.encode()})
    assert (module.status, module.out, module.files) == (tool.status, tool.out, tool.files)


@pytest.mark.parametrize("arguments", [[], ["a", "b", "c"]], ids=["none", "three"])
def test_a_wrong_argument_count_gives_the_usage(arguments, run_tool, run_module):
    tool = run_tool(arguments)
    assert tool.status == 2
    module = run_module(arguments)
    assert (module.status, module.out) == (tool.status, tool.out)


def test_file_calls_report_missing_files_as_the_command_line(run_tool, tmp_path):
    missing = str(tmp_path / "missing.gif")
    same_report(flipset.split_file(missing, tmp_path), run_tool([missing]))
    tool = run_tool([str(tmp_path / "missing.ctr"), str(tmp_path / "out.gif")])
    same_report(flipset.assemble_file(tmp_path / "missing.ctr", tmp_path / "out.gif"), tool)
    assert tool.status == 1 and not (tmp_path / "out.gif").exists()


def test_bytes_like_inputs_give_the_same_split():
    expected = flipset.split(BOUNCE)
    strided = memoryview(bytes(b for pair in zip(BOUNCE, BOUNCE) for b in pair))[::2]
    for gif in (bytearray(BOUNCE), memoryview(BOUNCE), strided):
        assert flipset.split(gif) == expected
    files = {name.encode(): bytearray(data) for name, data in expected.files.items()}
    assert flipset.assemble(memoryview(expected.control.encode()), files) == \
        flipset.assemble(expected.control, expected.files)


def test_a_split_gives_the_inputs_own_loop_count():
    assert flipset.split(BOUNCE).loop_count == 0
    pillow = next(p for p in FIXTURES if p.name == "pillow.gif").read_bytes()
    assert flipset.split(pillow).loop_count == 3
    # No looping extension at all: a GIF of one image.
    parts = flipset.split(BOUNCE)
    single = flipset.split(parts.files["_001_.gif"])
    assert single.ok and single.loop_count is None
    # The records keep it; the control file says 0 whatever it was, as the
    # command line writes it.
    assert flipset.split(pillow).animation.header.loopcount == 3
    assert flipset.split(pillow).animation.header.loop_count == 3
    assert single.animation.header.loopcount is None
    assert flipset.parse(flipset.split(pillow).control).animation.header.loopcount == 0


def test_names_reach_only_the_given_files(tmp_path):
    parts = flipset.split(BOUNCE)
    on_disk = tmp_path / "frame.gif"
    on_disk.write_bytes(parts.files["_001_.gif"])
    result = flipset.assemble(parts.control.replace("_002_.gif", str(on_disk)), parts.files)
    assert (result.status, result.code, result.gif) == (1, 10, None)


@pytest.mark.parametrize("number,ignored", [(signal.SIGTERM, False), (signal.SIGINT, False),
                                            (signal.SIGINT, True)],
                         ids=["SIGTERM", "SIGINT", "SIGINT ignored"])
def test_python_m_finishes_the_run_then_ends_as_the_signal_asks(number, ignored, tmp_path):
    parts = flipset.split(BOUNCE)
    for name, data in parts.files.items():
        (tmp_path / name).write_bytes(data)
    fifo = tmp_path / "control.ctr"
    os.mkfifo(fifo)
    # The signal as the caller leaves it: a shell's background job ignores SIGINT.
    disposition = signal.SIG_IGN if ignored else signal.SIG_DFL
    process = subprocess.Popen([sys.executable, "-m", "flipset", "control.ctr", "out.gif"],
                               cwd=tmp_path, stdout=subprocess.PIPE,
                               preexec_fn=lambda: signal.signal(number, disposition))
    # Opening the FIFO returns once the run has opened it for reading: the
    # signal comes in the middle of the run.
    with open(fifo, "wb") as control:
        control.write(parts.control[:40].encode())
        control.flush()
        time.sleep(0.3)  # most likely, the run now waits in a read for the rest
        process.send_signal(number)
        control.write(parts.control[40:].encode())
    out, _ = process.communicate(timeout=60)
    if ignored:
        assert (process.returncode, out) == (0, b"\nno errors\n")
    else:
        assert process.returncode == -number
    assert (tmp_path / "out.gif").read_bytes() == flipset.assemble(parts.control, parts.files).gif
    assert sorted(p.name for p in tmp_path.iterdir() if "flipset-" in p.name) == []


def test_results_are_read_only_views_of_the_librarys_buffers_or_bytes_on_request():
    parts = flipset.split(BOUNCE)
    whole = flipset.assemble(parts.animation, parts.files)
    copied_parts = flipset.split(BOUNCE, copy=True)
    copied_whole = flipset.assemble(parts.animation, parts.files, copy=True)
    for view, copy in [(whole.gif, copied_whole.gif)] + [
            (parts.files[name], copied_parts.files[name]) for name in parts.files]:
        assert isinstance(view, memoryview) and type(view.obj).__name__ == "Memory"
        assert view.readonly and view.format == "B" and view.contiguous
        assert type(copy) is bytes and view == copy
        with pytest.raises(TypeError):
            view[0] = 0
    assert copied_parts == parts and copied_whole == whole


def test_a_view_outlives_its_split_and_the_others():
    import gc
    parts = flipset.split(BOUNCE)
    expected = {name: bytes(view) for name, view in parts.files.items()}
    kept = parts.files["_005_.gif"]
    one_released = parts.files["_001_.gif"]
    one_released.release()
    del parts
    gc.collect()
    # Other calls reuse the memory the split's objects had.
    for _ in range(20):
        flipset.assemble(flipset.split(BOUNCE).control, flipset.split(BOUNCE).files)
    assert kept == expected["_005_.gif"]
    with pytest.raises(ValueError):
        bytes(one_released)
