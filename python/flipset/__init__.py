"""flipset: split animated GIFs into frames and a control file, and assemble them again.

flipset never decodes or re-encodes a picture: it copies the compressed image
data byte for byte and rewrites only positions, delays, disposal, colour
tables and looping. So changing the timing, order or looping of a GIF loses
nothing. Every call is one run of the flipset C library, the same code as the
flipset command line, and gives the same files and the same report.

    >>> import flipset, pathlib
    >>> parts = flipset.split(pathlib.Path("anim.gif").read_bytes())
    >>> for frame in parts.animation.frames:
    ...     frame.delay *= 2                       # half the speed
    >>> parts.animation.header.loopcount = 3       # three times, then stop
    >>> result = flipset.assemble(parts.animation, parts.files)
    >>> pathlib.Path("slow.gif").write_bytes(result.gif)

Results without copies. The files and animations a run hands back are
read-only memoryviews of the library's own buffers (which use large pages
where the system has them), not copies: `bytes(view)` makes a copy, and
`copy=True` makes every result `bytes` at once (while the GIL is released),
freeing the library's buffers. A split's files share the buffers of their
split: they stay in memory while any of its views is held (`view.release()`
lets one go at once). The GIF and files a call takes are borrowed for the
length of the run, not copied; a bytearray changed by another thread during
the run gives what it held at each moment.

Reports. Each run hands back its report as the command line prints it:
`status` (the exit status, 0, 1 or 2), `code` (0 after "no errors"), `line`
(the control-file line it names) and `text` (the report itself, newlines
included). A run that fails returns its report, as on the command line; only a
wrong argument raises: TypeError for a wrong type, ValueError for a value no
run can take (a name with a NUL character, a number outside 32 bits, a name
no control file can hold).

Text and names. Control files and names are bytes. A str given as a control
text, a file name or a record's name is encoded as UTF-8, and bytes read back
are decoded from UTF-8, both with 'surrogateescape': any byte that is not
UTF-8 comes back as it was (as os.fsencode and os.fsdecode do with file
names). bytes may be given wherever a control text or a name is asked for.
Paths of the file calls are str, bytes or os.PathLike, as for open().

Threads. The GIL is released for each run and while its bytes are copied,
so threads run splits and assemblies at the same time; runs share nothing.

`python -m flipset` is the command line: `python -m flipset anim.gif`,
`python -m flipset _000_.ctr out.gif`.
"""
from __future__ import annotations

import collections.abc
import dataclasses
import os
from typing import Mapping, Optional, Union

from . import _flipset

__all__ = [
    "Animation",
    "Assembled",
    "Frame",
    "Header",
    "Parsed",
    "Report",
    "Split",
    "assemble",
    "assemble_file",
    "format",
    "parse",
    "split",
    "split_file",
    "__version__",
]

__version__: str = _flipset.version()
"""The version of the flipset library inside."""

BytesLike = Union[bytes, bytearray, memoryview]
# What a run hands back: a memoryview of the library's buffer, or bytes with copy=True.
Result = Union[memoryview, bytes]
PathType = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


@dataclasses.dataclass
class Header:
    """The header record of a control file: the screen of the animation.

    filename: the GIF that gives the screen descriptor and the global colours.
    sizex, sizey: the screen's width and height (0 or negative: the GIF's own).
    background: background colour index (negative: the GIF's own).
    ratio: pixel aspect ratio byte (negative: the GIF's own).
    loopcount: how often the animation repeats; 0 for ever.
    line: the control-file line where the name stands (0 for records made in
    Python); records compare equal whatever their lines.
    """

    filename: str
    sizex: int
    sizey: int
    background: int
    ratio: int
    loopcount: int
    line: int = dataclasses.field(default=0, compare=False)


@dataclasses.dataclass
class Frame:
    """A frame record of a control file.

    filename: the GIF whose first image is the frame.
    posx, posy: the frame's position on the screen.
    localcolor: not 0, the frame keeps its own colours as a local table.
    disposal: 0 none, 1 leave, 2 restore the background, 3 restore the previous.
    input: 1, wait for user input.
    delay: delay after the frame, in hundredths of a second.
    transpar: transparent colour index; -1 the frame GIF's own, other negative
    values none.
    line: the control-file line where the name stands (0 for records made in
    Python); records compare equal whatever their lines.
    """

    filename: str
    posx: int
    posy: int
    localcolor: int
    disposal: int
    input: int
    delay: int
    transpar: int
    line: int = dataclasses.field(default=0, compare=False)


@dataclasses.dataclass
class Animation:
    """A control file's records: the header and the frames, in order."""

    header: Header
    frames: list[Frame] = dataclasses.field(default_factory=list)


@dataclasses.dataclass(frozen=True)
class Report:
    """A run's report, as the command line prints it and ends with it.

    status: the exit status the command line would end with: 0, 1 or 2.
    code: the report's code; 0 after "no errors".
    line: the control-file line the report names.
    text: the report exactly as the command line prints it, newlines included.
    """

    status: int
    code: int
    line: int
    text: str

    @property
    def ok(self) -> bool:
        """Whether the run succeeded (status 0)."""
        return self.status == 0


@dataclasses.dataclass(frozen=True)
class Split(Report):
    """What split() gives: the report, and everything the split leaves.

    control: the text of "_000_.ctr", or None when the split wrote none.
    animation: the records of that control text, or None when there is none
    or it is cut short inside a record (a split that failed half way).
    loop_count: the loop count of the input's own looping extension, or None
    when it has none. (The control text says 0, for ever, whatever it was.)
    files: every file the split leaves, by name, in the order it wrote them:
    "_000_.gif" (the header GIF), "_001_.gif", ... and "_000_.ctr". After a
    failure, the frames so far. Each is a read-only memoryview of the
    library's buffer (bytes with copy=True).
    """

    control: Optional[str] = dataclasses.field(repr=False)
    animation: Optional[Animation] = dataclasses.field(repr=False)
    loop_count: Optional[int]
    files: dict[str, Result] = dataclasses.field(repr=False)


@dataclasses.dataclass(frozen=True)
class Assembled(Report):
    """What assemble() gives: the report, and the animation (None when it failed).

    gif: a read-only memoryview of the library's buffer (bytes with copy=True).
    """

    gif: Optional[Result] = dataclasses.field(repr=False)


@dataclasses.dataclass(frozen=True)
class Parsed(Report):
    """What parse() gives: the report, and the records (None when the text cannot be read).

    A text that cannot be read gives the report the assembler would give for
    it at the same place, with its line: a number it cannot read (code 31), a
    name too long (29), a record cut short (30). Nothing is opened, so a text
    with no header record at all (empty, or comments alone) is a header cut
    short (30), where an assembly fails first to open a header GIF of no name.
    """

    animation: Optional[Animation]


def _animation(records: Optional[tuple]) -> Optional[Animation]:
    if records is None:
        return None
    header, frames = records
    return Animation(Header(*header), [Frame(*frame) for frame in frames])


def _formatted(animation: Animation) -> bytes:
    if not isinstance(animation.header, Header):
        raise TypeError(f"animation.header must be a Header, not {type(animation.header).__name__}")
    frames = list(animation.frames)
    for i, frame in enumerate(frames):
        if not isinstance(frame, Frame):
            raise TypeError(f"animation.frames[{i}] must be a Frame, not {type(frame).__name__}")
    return _flipset.format(animation.header, frames)


def _control_text(control: Union[str, BytesLike, Animation]) -> Union[str, BytesLike]:
    return _formatted(control) if isinstance(control, Animation) else control


def split(gif: BytesLike, *, copy: bool = False) -> Split:
    """Splits the animated GIF in `gif` in memory, as `flipset anim.gif` splits a file.

    Gives a Split: the report, the control text and its records, the input's
    own loop count, and the files, exactly the bytes the command line writes,
    as memoryviews of the library's buffers (bytes with `copy`). `gif` is
    borrowed for the run, not copied.
    TypeError unless `gif` is bytes-like (bytes, bytearray, memoryview, ...).
    """
    report, loop_count, files = _flipset.split(gif, copy=copy)
    control_bytes = files.get("_000_.ctr")
    control = animation = None
    if control_bytes is not None:
        control = str(control_bytes, "utf-8", "surrogateescape")
        animation = _animation(_flipset.parse(control_bytes)[1])
    return Split(*report, control, animation, loop_count, files)


def assemble(control: Union[str, BytesLike, Animation], files: Mapping[str, BytesLike], *,
             copy: bool = False) -> Assembled:
    """Assembles the animation that `control` describes from the GIFs in `files`.

    `control` is a control text (str or bytes) or an Animation of records.
    `files` maps the names the control text uses to the GIFs' bytes; a name
    reaches only these files, never the file system. Names are compared byte
    for byte: "a.gif" and "./a.gif" are different files.
    Gives an Assembled: the report, and the GIF (None when the run failed),
    exactly the bytes `flipset control_file out.gif` writes, as a memoryview
    of the library's buffer (bytes with `copy`).
    TypeError for a wrong type; ValueError for an Animation whose names no
    control file can hold (see format()).
    """
    if not isinstance(files, collections.abc.Mapping):
        raise TypeError(f"files must be a mapping of names to bytes, not {type(files).__name__}")
    report, gif = _flipset.assemble(_control_text(control), files, copy=copy)
    return Assembled(*report, gif)


def parse(control: Union[str, BytesLike]) -> Parsed:
    """Reads a control text into records, as the assembler reads it.

    Gives a Parsed: the report ("no errors", or the failure the assembler
    would report for the same text at the same place) and the Animation
    (None after a failure). The numbers are exactly those an assembly
    writes: they wrap around in 32 bits as the assembler reads them. A
    header with no frames is an animation of none. Nothing is opened.
    """
    report, records = _flipset.parse(control)
    return Parsed(*report, _animation(records))


def format(animation: Animation) -> str:
    """Writes records as a control text, exactly as a split lists an animation.

    format(parse(text).animation) gives back any text a split wrote.
    ValueError when a name cannot stand in a control file: empty, longer
    than 256 bytes (in UTF-8), or holding a blank, a control character or
    ';'. TypeError unless `animation` is an Animation of Header and Frame
    records with int fields.
    """
    if not isinstance(animation, Animation):
        raise TypeError(f"animation must be an Animation, not {type(animation).__name__}")
    return _formatted(animation).decode("utf-8", "surrogateescape")


def split_file(path: PathType, directory: Optional[PathType] = None) -> Report:
    """Splits the GIF at `path` into "_000_.gif", "_001_.gif", ... and "_000_.ctr".

    The files are written into `directory` (None: the current folder), with
    the command line's file rules: a file appears only when complete, a
    failed split keeps the frames so far. Gives the Report.
    """
    return Report(*_flipset.split_file(path, directory))


def assemble_file(control_path: PathType, output_path: PathType,
                  directory: Optional[PathType] = None) -> Report:
    """Assembles the animation the control file at `control_path` describes onto `output_path`.

    The GIFs the control file names by relative paths are looked for in
    `directory` (None: the current folder); `control_path` and `output_path`
    are taken as given. The output is written under a temporary name and
    moved into place only when complete: a failed run leaves it as it was.
    Gives the Report.
    """
    return Report(*_flipset.assemble_file(control_path, output_path, directory))
