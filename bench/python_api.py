"""Times the Python package: its memory and file calls, steady and cold, and threads.

    python bench/python_api.py steady GIF WORKDIR REPETITIONS
        The median seconds of flipset.split and flipset.assemble (in memory, the
        GIF already read, the results the library's buffers as memoryviews),
        flipset.split_file and flipset.assemble_file (into WORKDIR/py-split,
        onto WORKDIR/py-split/out.gif), after a first call of each that is not
        counted.
    python bench/python_api.py cold split|assemble GIF WORKDIR
        The first call of this fresh process: its seconds, the peak resident
        KiB of the process, its resident KiB once flipset was imported and the
        bytes of input the call took (the GIF, or the files of WORKDIR/py-split
        that the steady mode left).
    python bench/python_api.py threads FOLDER THREADS
        Files per second through THREADS Python threads over every GIF in
        FOLDER: each read and split in memory, then each split onto the disk
        with split_file (into a folder of its own beside it, FOLDER.py/NAME).

Runs under the interpreter that has the package installed (bench/run.sh makes
a venv for it).
"""
import concurrent.futures
import os
import resource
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


def peak_kib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def split_folder(work):
    return os.path.join(work, "py-split")


def steady(gif_path, work, repetitions):
    with open(gif_path, "rb") as f:
        gif = f.read()
    folder = split_folder(work)
    splits, assembles, split_files, assemble_files = [], [], [], []
    for _ in range(repetitions + 1):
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
    # The first round is the cold one: the steady state is what follows it.
    print(" ".join(f"{statistics.median(t[1:]):.6f}"
                   for t in (splits, assembles, split_files, assemble_files)))


def cold(call, gif_path, work):
    interpreter = peak_kib()
    if call == "split":
        with open(gif_path, "rb") as f:
            gif = f.read()
        size = len(gif)
        run = lambda: flipset.split(gif)  # noqa: E731
    else:
        folder = split_folder(work)
        with open(os.path.join(folder, "_000_.ctr"), "rb") as f:
            control = f.read()
        files = {}
        for name in os.listdir(folder):
            if name.startswith("_") and name.endswith(".gif"):
                with open(os.path.join(folder, name), "rb") as f:
                    files[name] = f.read()
        size = sum(len(data) for data in files.values())
        run = lambda: flipset.assemble(control, files)  # noqa: E731
    seconds, result = timed(run)
    print(f"{seconds:.6f} {peak_kib()} {interpreter} {size}")


def threads(folder, count):
    names = sorted(n for n in os.listdir(folder) if n.endswith(".gif"))
    paths = [os.path.join(folder, n) for n in names]

    def in_memory(path):
        with open(path, "rb") as f:
            return flipset.split(f.read()).status

    out = folder + ".py"
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)

    def on_disk(path):
        into = os.path.join(out, os.path.basename(path))
        os.mkdir(into)
        return flipset.split_file(path, into).status

    rates = []
    for work in (in_memory, on_disk):
        start = time.perf_counter()
        with concurrent.futures.ThreadPoolExecutor(max_workers=count) as pool:
            statuses = list(pool.map(work, paths))
        seconds = time.perf_counter() - start
        if any(statuses):
            sys.exit(f"failed: {work.__name__}")
        rates.append(len(paths) / seconds)
    shutil.rmtree(out, ignore_errors=True)
    print(" ".join(f"{rate:.1f}" for rate in rates))


def main():
    mode = sys.argv[1]
    if mode == "steady":
        steady(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    elif mode == "cold":
        cold(sys.argv[2], sys.argv[3], sys.argv[4])
    elif mode == "threads":
        threads(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
