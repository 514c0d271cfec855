"""python -m flipset: the flipset command line, through the library's file calls.

    python -m flipset control_file outfile    assemble the animation that control_file describes
    python -m flipset infile                  split infile into _000_.gif, _001_.gif, ... and _000_.ctr

It prints the report on standard output and ends with the run's exit status,
as the command line does.
"""
import os
import sys

from . import _flipset


def main(arguments: list[str]) -> int:
    if len(arguments) == 2:
        report = _flipset.assemble_file(arguments[0], arguments[1], None)
    elif len(arguments) == 1:
        report = _flipset.split_file(arguments[0], None)
    else:
        report = _flipset.usage()
    status, text = report[0], report[3]
    try:
        sys.stdout.flush()
        sys.stdout.buffer.write(text.encode("utf-8", "surrogateescape"))
        sys.stdout.buffer.flush()
    except OSError:
        # A report that could not be delivered must not pass for success;
        # stdout goes to /dev/null so that Python's own flush at exit does
        # not complain about it again.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        if status == 0:
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
