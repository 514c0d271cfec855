# The extension's calls, one for each call of the C library; the package
# flipset wraps their tuples in records.
import os
from typing import Mapping, Optional, Sequence, Union

from . import Frame, Header

_Buffer = Union[bytes, bytearray, memoryview]
_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Report = tuple[int, int, int, str]
_HeaderTuple = tuple[str, int, int, int, int, int, int]
_FrameTuple = tuple[str, int, int, int, int, int, int, int, int]

_Result = Union[memoryview, bytes]

class Memory:
    """Bytes the flipset library holds; seen through a memoryview."""

def split(
    gif: _Buffer, /, *, copy: bool = ...
) -> tuple[_Report, Optional[int], dict[str, _Result]]: ...
def assemble(
    control: Union[str, _Buffer], files: Mapping[Union[str, bytes], _Buffer], /, *,
    copy: bool = ...
) -> tuple[_Report, Optional[_Result]]: ...
def parse(
    control: Union[str, _Buffer], /
) -> tuple[_Report, Optional[tuple[_HeaderTuple, list[_FrameTuple]]]]: ...
def format(header: Header, frames: Sequence[Frame], /) -> bytes: ...
def split_file(path: _Path, directory: Optional[_Path], /) -> _Report: ...
def assemble_file(
    control_path: _Path, output_path: _Path, directory: Optional[_Path], /
) -> _Report: ...
def usage() -> _Report: ...
def version() -> str: ...
