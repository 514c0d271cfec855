"""python -m flipset: the flipset command line, through the library's file calls.

    python -m flipset control_file outfile    assemble the animation that control_file describes
    python -m flipset infile                  split infile into _000_.gif, _001_.gif, ... and _000_.ctr

It prints the report on standard output and ends with the run's exit status,
as the command line does. An interrupting signal (Ctrl-C, SIGTERM, SIGHUP,
SIGQUIT) lets the run finish, its files complete, then ends the process as
the signal asks.
"""
import os
import signal
import sys

from . import _flipset

_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)


class _Interrupted(BaseException):
    def __init__(self, number: int) -> None:
        super().__init__(number)
        self.number = number


def _interrupted(number: int, frame: object) -> None:
    # Python calls this between two steps of the program, never inside a run.
    raise _Interrupted(number)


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
    for number in _SIGNALS:
        # A signal that the caller ignores (nohup, a background job) stays ignored.
        if signal.getsignal(number) != signal.SIG_IGN:
            signal.signal(number, _interrupted)
            # Reads and writes the signal meets are restarted, as under the
            # command line's own handlers (a control file that is a FIFO).
            signal.siginterrupt(number, False)
    try:
        sys.exit(main(sys.argv[1:]))
    except _Interrupted as interruption:
        signal.signal(interruption.number, signal.SIG_DFL)
        os.kill(os.getpid(), interruption.number)
