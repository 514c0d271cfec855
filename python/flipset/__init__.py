"""flipset: split animated GIFs into frames and a control file, and assemble them again.

flipset never decodes or re-encodes a picture: it copies the compressed image
data byte for byte and rewrites only positions, delays, disposal, colour
tables and looping. So changing the timing, order or looping of a GIF loses
nothing. Every call is one run of the flipset C library, the same code as the
flipset command line, and gives the same files and the same report.

    >>> import flipset, pathlib
    >>> parts = flipset.split(pathlib.Path("anim.gif").read_bytes())
    >>> parts.animation.retime(0.5)                # half the speed
    >>> parts.animation.header.loopcount = 3       # three repeats: four plays
    >>> result = flipset.assemble(parts.animation, parts.files)
    >>> pathlib.Path("slow.gif").write_bytes(result.gif)

Records. A split gives the animation as records: the control file's header
and frame records, and what a control file cannot say: the input's own loop
count (None: it plays once), its extensions (comments, application
extensions such as XMP or ICC profiles, plain text) with their places, and
facts read from each frame's block headers (width, height, own colours,
transparency, whether it draws over what frames before it left). Assembling
from records writes all of it back. The edits (retime, set_rate, set_delay,
reverse, keep, drop, ping_pong, duplicate, move, remove_repeats, insert,
concat) are the library's, as methods of Animation; each returns how many
frames that draw over the picture before them now follow another one.
Records are checked when they are assembled: a value a GIF cannot hold
raises ValueError naming the frame and the field.

Results without copies. The files and animations a run hands back are
read-only memoryviews of the library's own buffers (which use large pages
where the system has them), not copies: `bytes(view)` makes a copy, and
`copy=True` makes every result `bytes` at once (while the GIL is released),
freeing the library's buffers. A split's files share the buffers of their
split: they stay in memory while any of its views is held (`view.release()`
lets one go at once). The GIF and files a call takes are borrowed for the
length of the run, not copied; a bytearray changed by another thread during
the run gives what it held at each moment.

Progress and Ctrl-C. The runs in memory take `progress`, a callable that
gets the frames and bytes done after each frame (and every few megabytes
within a long one); an exception it raises stops the run, and the call
raises it. On the main thread Ctrl-C stops a run within a frame and raises
KeyboardInterrupt; a stopped run hands nothing back.

Reports. Each run hands back its report as the command line prints it:
`status` (the exit status, 0, 1 or 2), `code` (0 after "no errors"), `line`
(the control-file line it names) and `text` (the report itself, newlines
included). A run that fails returns its report, as on the command line; only a
wrong argument raises: TypeError for a wrong type, ValueError for a value no
run can take (a name with a NUL character, a number outside 32 bits, a name
no control file can hold, a value a GIF cannot hold, a name given twice).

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
from typing import Any, Callable, Iterable, Mapping, MutableMapping, Optional, Union

from . import _flipset

__all__ = [
    "Animation",
    "Assembled",
    "Extension",
    "Frame",
    "Header",
    "Looked",
    "Parsed",
    "Report",
    "Split",
    "assemble",
    "assemble_file",
    "check",
    "format",
    "look",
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
Name = Union[str, bytes]
# The files a run reads, by name: str or bytes keys (a mapping's key type is
# invariant, so each kind is named).
Files = Union[Mapping[str, BytesLike], Mapping[bytes, BytesLike], Mapping[Name, BytesLike]]
PathType = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
# Which frames an edit works on: None for all, a slice, or frame indices
# (0 for the first; negative ones count from the end).
Selection = Union[None, slice, Iterable[int]]
Progress = Callable[[int, int], Any]


@dataclasses.dataclass
class Header:
    """The header record: the screen of the animation, and how often it plays.

    filename: the GIF that gives the screen descriptor and the global colours.
    sizex, sizey: the screen's width and height (0 or negative: the GIF's own).
    background: background colour index (negative: the GIF's own).
    ratio: pixel aspect ratio byte (negative: the GIF's own).
    loopcount: the times the animation plays after the first (the looping
    extension counts repetitions: 3 plays four times in browsers); 0 for
    ever; None for no looping extension, so that it plays once. A control
    text cannot say None: formatted, it says 0. Also called loop_count.
    line: the control-file line where the name stands (0 for records made in
    Python); records compare equal whatever their lines.
    screen_width, screen_height: the screen the header GIF itself gives, or
    None while unknown (facts, not compared).
    """

    filename: Name
    sizex: int
    sizey: int
    background: int
    ratio: int
    loopcount: Optional[int] = 0
    line: int = dataclasses.field(default=0, compare=False)
    screen_width: Optional[int] = dataclasses.field(default=None, compare=False)
    screen_height: Optional[int] = dataclasses.field(default=None, compare=False)

    @property
    def loop_count(self) -> Optional[int]:
        """The same as loopcount: None plays once, 0 for ever, N repeats N times."""
        return self.loopcount

    @loop_count.setter
    def loop_count(self, value: Optional[int]) -> None:
        self.loopcount = value


@dataclasses.dataclass
class Frame:
    """A frame record.

    filename: the GIF whose first image is the frame.
    posx, posy: the frame's position on the screen.
    localcolor: not 0, the frame keeps its own colours as a local table.
    disposal: 0 none, 1 leave, 2 restore the background, 3 restore the previous.
    input: 1, wait for user input.
    delay: delay after the frame, in hundredths of a second (browsers play 0
    and 1 as 10).
    transpar: transparent colour index; -1 the frame GIF's own, other negative
    values none.
    line: the control-file line where the name stands (0 for records made in
    Python); records compare equal whatever their lines.
    Facts read from the GIF's block headers, None while unknown, not compared:
    width, height: the image's size;
    own_colors: it had a colour table of its own;
    transparent: it has a transparent colour;
    depends: it draws over what frames before it left on the screen (it does
    not cover the screen, or is transparent), so moving or dropping frames
    before it changes what it shows.
    """

    filename: Name
    posx: int
    posy: int
    localcolor: int
    disposal: int
    input: int
    delay: int
    transpar: int
    line: int = dataclasses.field(default=0, compare=False)
    width: Optional[int] = dataclasses.field(default=None, compare=False)
    height: Optional[int] = dataclasses.field(default=None, compare=False)
    own_colors: Optional[bool] = dataclasses.field(default=None, compare=False)
    transparent: Optional[bool] = dataclasses.field(default=None, compare=False)
    depends: Optional[bool] = dataclasses.field(default=None, compare=False)


@dataclasses.dataclass
class Extension:
    """An extension the GIF carried, kept with the records and written back.

    label: 0xFE comment, 0xFF application (XMP, ICC profiles, ...), 0x01
    plain text, or any other but 0xF9 (graphic control: the frame records').
    before: the frame it stands before (0 for the first; the frame count for
    after the last).
    data: its sub-blocks exactly as in the GIF, each count byte and its
    bytes, up to and including the zero that ends them.
    """

    label: int
    before: int
    data: bytes

    COMMENT = 0xFE
    APPLICATION = 0xFF
    PLAIN_TEXT = 0x01

    @property
    def payload(self) -> bytes:
        """The bytes of the sub-blocks, joined."""
        data, out, at = bytes(self.data), bytearray(), 0
        while at < len(data) and data[at] != 0:
            out += data[at + 1:at + 1 + data[at]]
            at += 1 + data[at]
        return bytes(out)

    @property
    def text(self) -> str:
        """A comment's text (UTF-8, bytes that are not kept with surrogateescape)."""
        return self.payload.decode("utf-8", "surrogateescape")

    @classmethod
    def comment(cls, text: Union[str, bytes], before: int = 0) -> "Extension":
        """A comment extension holding `text` (str as UTF-8), standing before frame `before`."""
        payload = text.encode("utf-8", "surrogateescape") if isinstance(text, str) else text
        blocks = b"".join(bytes([len(payload[i:i + 255])]) + payload[i:i + 255]
                          for i in range(0, len(payload), 255))
        return cls(cls.COMMENT, before, blocks + b"\x00")


_PLACES = {"top-left": 0, "centre": 1, "center": 1}


@dataclasses.dataclass
class Animation:
    """The records of an animation: the header, the frames in order, and the
    extensions with their places.

    The edit methods are the library's edits: each changes the records in
    place and returns how many frames that draw over the picture before them
    now follow another picture than they did (or lost the one they drew
    over); 0 when every picture stays whole. They need the frames' facts:
    records from split() and look() have them; others get them from `files`
    (the frame GIFs by name), or count 0. Arguments that do not fit (a
    position past the end, a factor of 0, dropping every frame) raise
    ValueError, and the records stay as they were.
    """

    header: Header
    frames: list[Frame] = dataclasses.field(default_factory=list)
    extensions: list[Extension] = dataclasses.field(default_factory=list)

    def __post_init__(self) -> None:
        # The library's records these came from, and the frames as they were
        # then: while the frames are those very objects, the facts still hold.
        self._records: Any = None
        self._source: tuple[Frame, ...] = ()

    def __getstate__(self) -> dict[str, Any]:
        # The library's records stay behind: a copy or a pickle has new frames.
        state = dict(self.__dict__)
        state.update(_records=None, _source=())
        return state

    def _arguments(self) -> tuple:
        if not isinstance(self.header, Header):
            raise TypeError(f"animation.header must be a Header, not {type(self.header).__name__}")
        frames = list(self.frames)
        for i, frame in enumerate(frames):
            if not isinstance(frame, Frame):
                raise TypeError(f"animation.frames[{i}] must be a Frame, not {type(frame).__name__}")
        extensions = list(self.extensions)
        for i, extension in enumerate(extensions):
            if not isinstance(extension, Extension):
                raise TypeError(f"animation.extensions[{i}] must be an Extension, "
                                f"not {type(extension).__name__}")
        same = len(frames) == len(self._source) and all(
            a is b for a, b in zip(frames, self._source))
        return self.header, frames, extensions, self._records if same else None

    def _take(self, records: tuple) -> None:
        header, frames, extensions, handle = records
        self.header = Header(*header)
        self.frames = [Frame(*frame) for frame in frames]
        self.extensions = [Extension(*extension) for extension in extensions]
        self._records = handle
        self._source = tuple(self.frames)

    def _selection(self, selection: Selection) -> Optional[bytes]:
        count = len(self.frames)
        if selection is None:
            return None
        chosen = bytearray(count)
        indices = (range(*selection.indices(count)) if isinstance(selection, slice)
                   else selection)
        for index in indices:
            if not isinstance(index, int) or isinstance(index, bool):
                raise TypeError(f"a selection holds frame indices, not {type(index).__name__}")
            if not -count <= index < count:
                raise IndexError(f"frame {index} of {count}")
            chosen[index] = 1
        return bytes(chosen)

    def _edit(self, kind: str, selection: Selection = None, number: float = 0,
              flag: bool = False, files: Optional[Files] = None) -> int:
        if files is not None and not isinstance(files, collections.abc.Mapping):
            raise TypeError(f"files must be a mapping of names to bytes, not {type(files).__name__}")
        dependent, records = _flipset.edit(kind, self._arguments(), self._selection(selection),
                                           number, flag, files)
        self._take(records)
        return int(dependent)

    def retime(self, factor: float, selection: Selection = None, *, allow_fast: bool = False,
               files: Optional[Files] = None) -> int:
        """Divides the delays by `factor` (2.0 plays twice as fast), rounding along the
        way so the whole length is the old one over the factor to a hundredth. A delay
        of 2 or more never becomes less than 2 (browsers play 0 and 1 as 10) unless
        `allow_fast`."""
        return self._edit("retime", selection, float(factor), allow_fast, files)

    def set_rate(self, fps: float, selection: Selection = None, *, allow_fast: bool = False,
                 files: Optional[Files] = None) -> int:
        """Sets the delays so the frames play at `fps` frames per second (30 fps:
        3, 3, 4, ...), never below 2 unless `allow_fast`."""
        return self._edit("set_rate", selection, float(fps), allow_fast, files)

    def set_delay(self, delay: int, selection: Selection = None, *,
                  files: Optional[Files] = None) -> int:
        """Sets every selected delay to `delay` hundredths (0 to 65535)."""
        if not isinstance(delay, int) or not 0 <= delay <= 65535:
            raise ValueError(f"a delay is 0 to 65535 hundredths, not {delay!r}")
        return self._edit("set_delay", selection, delay, False, files)

    def reverse(self, selection: Selection = None, *,
                files: Optional[Files] = None) -> int:
        """Reverses the selected frames among the places they hold."""
        return self._edit("reverse", selection, 0, False, files)

    def keep(self, selection: Selection, *, keep_time: bool = False,
             files: Optional[Files] = None) -> int:
        """Keeps the selected frames and leaves out the others. With `keep_time` a
        left-out frame's delay goes to the frame kept before it, so the animation
        runs as long as before."""
        return self._edit("keep", selection, 0, keep_time, files)

    def drop(self, selection: Selection, *, keep_time: bool = False,
             files: Optional[Files] = None) -> int:
        """Leaves out the selected frames (every third: slice(2, None, 3)); with
        `keep_time` their delays go to the frame kept before each."""
        return self._edit("drop", selection, 0, keep_time, files)

    def ping_pong(self, *, files: Optional[Files] = None) -> int:
        """Forward, then back: 1 2 3 4 3 2 (the ends are not shown twice)."""
        return self._edit("ping_pong", None, 0, False, files)

    def duplicate(self, selection: Selection = None, *,
                  files: Optional[Files] = None) -> int:
        """Shows each selected frame twice, the copy right behind it (its file is
        named twice, not copied)."""
        return self._edit("duplicate", selection, 0, False, files)

    def move(self, selection: Selection, to: int, *,
             files: Optional[Files] = None) -> int:
        """Moves the selected frames, in their order, to stand before frame `to` of
        the records as they are (len(frames): to the end); `to` may not be selected."""
        if not isinstance(to, int) or not 0 <= to <= len(self.frames):
            raise ValueError(f"frames move before frame 0 to {len(self.frames)}, not {to!r}")
        return self._edit("move", selection, to, False, files)

    def remove_repeats(self, files: Files) -> int:
        """Leaves out frames whose file bytes and settings (all but the delay)
        repeat the frame before and show the same picture again; their delay goes
        to the frame before."""
        return self._edit("remove_repeats", None, 0, False, files)

    def insert(self, at: int, other: "Animation", other_files: Files, *,
               files: MutableMapping[Any, Any], place: str = "top-left") -> int:
        """Inserts the animation `other` (with its files `other_files`) before frame
        `at`. Its frame files are added to `files` under names none of them has; its
        frames keep their colours as local tables; the screen grows to hold both,
        and its frames stand at the top left or centred (`place`, "top-left" or
        "centre"). Where the picture before would show through, a clearing frame
        goes first. The loop count and extensions stay this animation's; the
        other's extensions go in at their places."""
        if not isinstance(other, Animation):
            raise TypeError(f"other must be an Animation, not {type(other).__name__}")
        if not isinstance(files, collections.abc.MutableMapping):
            raise TypeError(f"files must be a mutable mapping, not {type(files).__name__}")
        if place not in _PLACES:
            raise ValueError(f"place is 'top-left' or 'centre', not {place!r}")
        if not isinstance(at, int) or not 0 <= at <= len(self.frames):
            raise ValueError(f"an animation goes in before frame 0 to {len(self.frames)}, "
                             f"not {at!r}")
        dependent, records, added = _flipset.insert(self._arguments(), files, at,
                                                    other._arguments(), other_files,
                                                    _PLACES[place])
        files.update(added)
        self._take(records)
        return int(dependent)

    def concat(self, other: "Animation", other_files: Files, *,
               files: MutableMapping[Any, Any], place: str = "top-left") -> int:
        """Appends the animation `other` after the last frame, as insert() does."""
        return self.insert(len(self.frames), other, other_files, files=files, place=place)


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
    animation: the records, with the input's loop count, extensions and
    frame facts; None after a failure.
    loop_count: the loop count of the input's own looping extension, or None
    when it has none (the same as animation.header.loopcount; the control
    text says 0, for ever, whatever it was).
    files: every file the split leaves, by name, in the order it wrote them:
    "_000_.gif" (the header GIF), "_001_.gif", ... (any number: "_999_.gif"
    is followed by "_1000_.gif") and "_000_.ctr". After a failure, the frames
    so far. Each is a read-only memoryview of the library's buffer (bytes
    with copy=True).
    """

    control: Optional[str] = dataclasses.field(repr=False)
    animation: Optional[Animation] = dataclasses.field(repr=False)
    loop_count: Optional[int]
    files: dict[str, Result] = dataclasses.field(repr=False)


@dataclasses.dataclass(frozen=True)
class Looked(Report):
    """What look() gives: the report, and the records (None when the GIF cannot be read)."""

    animation: Optional[Animation] = dataclasses.field(repr=False)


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
    animation = Animation(Header("", 0, 0, 0, 0))
    animation._take(records)
    return animation


def _files(files: object) -> None:
    if not isinstance(files, collections.abc.Mapping):
        raise TypeError(f"files must be a mapping of names to bytes, not {type(files).__name__}")


def split(gif: BytesLike, *, copy: bool = False, progress: Optional[Progress] = None) -> Split:
    """Splits the animated GIF in `gif` in memory, as `flipset anim.gif` splits a file.

    Gives a Split: the report, the control text, the records (the input's own
    loop count, extensions and frame facts included), and the files, exactly
    the bytes the command line writes, as memoryviews of the library's
    buffers (bytes with `copy`). Any number of images. `gif` is borrowed for
    the run, not copied. `progress(frames, bytes)` is called as it goes.
    TypeError unless `gif` is bytes-like (bytes, bytearray, memoryview, ...).
    """
    report, records, files = _flipset.split(gif, copy=copy, progress=progress)
    control_bytes = files.get("_000_.ctr")
    control = None if control_bytes is None else str(control_bytes, "utf-8", "surrogateescape")
    animation = _animation(records)
    loop_count = None if animation is None else animation.header.loopcount
    return Split(*report, control, animation, loop_count, files)


def look(gif: BytesLike, *, progress: Optional[Progress] = None) -> Looked:
    """Reads the records of the GIF in `gif` as split() gives them, writing no file:
    the loop count, extensions and frame facts, about as fast as reading the bytes."""
    report, records = _flipset.look(gif, progress=progress)
    return Looked(*report, _animation(records))


def assemble(control: Union[str, BytesLike, Animation], files: Files, *,
             copy: bool = False, progress: Optional[Progress] = None,
             drop_extensions: bool = False) -> Assembled:
    """Assembles the animation that `control` describes from the GIFs in `files`.

    `control` is a control text (str or bytes), assembled exactly as
    `flipset control_file out.gif` assembles it, or an Animation: then the
    looping extension says its loop count (none for None), its extensions
    stand in their places (unless `drop_extensions`), and the records are
    checked first: ValueError names the frame and the field of a value no GIF
    can hold.
    `files` maps the names the records use to the GIFs' bytes (lent to the
    run, not copied); a name reaches only these files, never the file
    system. Names are compared byte for byte: "a.gif" and "./a.gif" are
    different files, and "a.gif" with b"a.gif" is a ValueError.
    Gives an Assembled: the report, and the GIF (None when the run failed),
    as a memoryview of the library's buffer (bytes with `copy`).
    """
    _files(files)
    if isinstance(control, Animation):
        report, gif = _flipset.assemble_records(control._arguments(), files, copy=copy,
                                                progress=progress,
                                                drop_extensions=drop_extensions)
    else:
        report, gif = _flipset.assemble(control, files, copy=copy, progress=progress)
    return Assembled(*report, gif)


def parse(control: Union[str, BytesLike]) -> Parsed:
    """Reads a control text into records, as the assembler reads it.

    Gives a Parsed: the report ("no errors", or the failure the assembler
    would report for the same text at the same place) and the Animation
    (None after a failure). The numbers are exactly those an assembly
    writes: they wrap around in 32 bits as the assembler reads them. A
    header with no frames is an animation of none. Nothing is opened, so the
    facts are unknown.
    """
    report, records = _flipset.parse(control)
    return Parsed(*report, _animation(records))


def format(animation: Animation) -> str:
    """Writes records as a control text, exactly as a split lists an animation.

    format(parse(text).animation) gives back any text a split wrote. A loop
    count of None (play once) is written as 0, as a split writes it.
    ValueError when a name cannot stand in a control file: empty, longer
    than 256 bytes (in UTF-8), or holding a blank, a control character or
    ';'. TypeError unless `animation` is an Animation of Header and Frame
    records with int fields.
    """
    if not isinstance(animation, Animation):
        raise TypeError(f"animation must be an Animation, not {type(animation).__name__}")
    return str(_flipset.format(animation._arguments()), "utf-8", "surrogateescape")


def check(animation: Animation) -> None:
    """Raises ValueError, naming the frame and the field, for a value a GIF cannot
    hold as the records say it (a delay outside 0 to 65535, a position below 0, a
    transparent index above 255, ...) or a name no control file can hold; as
    assemble() does before an assembly from records."""
    if not isinstance(animation, Animation):
        raise TypeError(f"animation must be an Animation, not {type(animation).__name__}")
    _flipset.check(animation._arguments())


def split_file(path: PathType, directory: Optional[PathType] = None) -> Report:
    """Splits the GIF at `path` into "_000_.gif", "_001_.gif", ... and "_000_.ctr".

    The files are written into `directory` (None: the current folder), with
    the command line's file rules: a file appears only when complete, a
    failed split keeps the frames so far, at most 999 images. Gives the Report.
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
