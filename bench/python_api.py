"""Times the Python package: split and assemble of one GIF in memory, and the file calls.

    python bench/python_api.py GIF WORKDIR REPETITIONS

Prints the median seconds of flipset.split, flipset.assemble (in memory, the
GIF already read, the result's bytes made), flipset.split_file and
flipset.assemble_file (into WORKDIR/py-split, onto WORKDIR/py-split/out.gif).
Runs under the interpreter that has the package installed (bench/run.sh makes
a venv for it).
"""
import os
import shutil
import statistics
import sys
import time

import flipset


def timed(call):
    start = time.perf_counter()
    result = call()
    seconds = time.perf_counter() - start
    if result.status != 0:
        sys.exit(f"failed: {result.text}")
    return seconds, result


def main():
    gif_path, work, repetitions = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(gif_path, "rb") as f:
        gif = f.read()
    folder = os.path.join(work, "py-split")
    splits, assembles, split_files, assemble_files = [], [], [], []
    for _ in range(repetitions):
        seconds, parts = timed(lambda: flipset.split(gif))
        splits.append(seconds)
        seconds, whole = timed(lambda: flipset.assemble(parts.control, parts.files))
        assembles.append(seconds)
        del parts, whole  # freed before the next run, outside the clock
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        split_files.append(timed(lambda: flipset.split_file(gif_path, folder))[0])
        assemble_files.append(timed(lambda: flipset.assemble_file(
            os.path.join(folder, "_000_.ctr"), os.path.join(folder, "out.gif"), folder))[0])
    print(" ".join(f"{statistics.median(t):.4f}"
                   for t in (splits, assembles, split_files, assemble_files)))


if __name__ == "__main__":
    main()
