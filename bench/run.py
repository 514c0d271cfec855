#!/usr/bin/python3
"""Times flipset against the cost of copying the same bytes and against gifsicle.

    bench/run.py FLIPSET WORKDIR [REPETITIONS [PYTHON]]

For each workload (about 100 MB of noisy 640x480 frames, once with one global
colour table and once with a local table per frame) it measures, on the same
files, the median wall time of:
  split     flipset big.gif | tar of the same frame files through a pipe | gifsicle --explode
  assemble  flipset _000_.ctr | cat of the same frame files through a pipe | gifsicle --merge
and the peak resident memory of flipset at about 10 MB and 100 MB of input.
With PYTHON, an interpreter that has the package flipset installed, it adds
rows for its calls (bench/python_api.py): in memory and on files, steady
(repeated calls) and cold (the first call of a fresh process), on the 100 MB
workloads and on a GIF of 1.5 kB, each beside the command line's time for the
same work; the peak memory of a fresh process around one call; files per
second over 10,000 small GIFs, through two Python threads and through the
command line under xargs -P2; and Pillow's open-and-save of the big file,
which decodes and re-encodes every frame.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run(command, cwd):
    """Runs a command; returns (seconds, peak resident KiB of its largest process).

    GNU time measures the memory: a child forked from this Python process
    would start out with Python's own pages counted."""
    report = os.path.join(cwd, ".peak-memory")
    start = time.perf_counter()
    # /dev/null opened for writing only: cli.mjs takes a standard output
    # open for reading and writing on /dev/null for one the caller closed
    # (Node.js puts that in its place) and fails, as the report is lost.
    with open(os.devnull, "w") as discard:
        status = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", report] + command, cwd=cwd,
                                 stdout=discard)
    seconds = time.perf_counter() - start
    if status != 0:
        sys.exit(f"failed: {command} in {cwd}")
    with open(report) as f:
        peak = int(f.read().split()[-1])
    os.remove(report)
    return seconds, peak


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def median_of(repetitions, prepare, command, cwd):
    times, peak = [], 0
    for _ in range(repetitions):
        prepare()
        seconds, rss = run(command, cwd)
        times.append(seconds)
        peak = max(peak, rss)
    return statistics.median(times), peak


def frame_names(folder):
    return sorted(n for n in os.listdir(folder) if n.startswith("_") and n.endswith(".gif"))


def gifsicle_merge_arguments(folder):
    """gifsicle options that give each frame the delay, disposal and position of _000_.ctr."""
    names = {0: "none", 1: "none", 2: "background", 3: "previous"}
    arguments = ["--merge", "--no-warnings"]
    with open(os.path.join(folder, "_000_.ctr")) as control:
        lines = [line.split() for line in control if not line.startswith(";")]
    for name, posx, posy, _, disposal, _, delay, _ in lines[1:]:
        arguments += ["-d", delay, f"--disposal={names.get(int(disposal), 'none')}",
                      f"--position={posx},{posy}", name]
    return arguments


# WebAssembly rows: (work, native, cli.mjs, API seconds), when the package is built.
wasm_rows = []
# Calls in memory beside the command line: (work, caller, native seconds, seconds).
memory_call_rows = []
# Peak memory of whole processes around one call: (what, input MB, split KiB, assemble KiB).
memory_rows = []
# JavaScript calls, cold and steady: (work, input MB, native split and assemble
# seconds, {caller: figures}).
js_rows = []
# Files per second on many small GIFs: (tool, files per second).
throughput_rows = []
# Python rows: (work, native (seconds, KiB), [(tool, seconds)]), when PYTHON is given.
python_rows = []
# Peak memory of a fresh Python process around one call: (call, input bytes,
# peak KiB, KiB after importing flipset).
python_peak_rows = []

PILLOW_SAVE = ("import sys; from PIL import Image; "
               "Image.open(sys.argv[1]).save(sys.argv[2], save_all=True)")
# What 100 MB of memory the process has not touched before costs: every result
# in memory is such memory, where the command line writes into the page cache.
FRESH_MEMORY = ("import sys, time; start = time.perf_counter(); "
                "b = bytearray(100_000_000); b[::4096] = bytes(len(b[::4096])); "
                "print(time.perf_counter() - start)")


def bench_workload(flipset, work, label, local, repetitions, python):
    big = os.path.join(work, f"big-{label}.gif")
    if not os.path.exists(big):
        subprocess.check_call([sys.executable, os.path.join(HERE, "make_workload.py"), big, "100"]
                              + (["--local"] if local else []))
    size_mb = os.path.getsize(big) / 1e6
    split_dir, copy_dir, explode_dir = (os.path.join(work, d) for d in ("split", "copy", "explode"))

    rows = []
    split = median_of(repetitions, lambda: fresh(split_dir), [flipset, big], split_dir)
    frames = frame_names(split_dir)
    tar = median_of(repetitions, lambda: fresh(copy_dir),
                    ["bash", "-c", f"tar -cf - -C {split_dir} . | tar -xf - -C {copy_dir}"], work)
    # Without gifsicle its rows are left out.
    gifsicle = shutil.which("gifsicle") is not None
    explode = gifsicle and median_of(repetitions, lambda: fresh(explode_dir),
                                     ["gifsicle", "--no-warnings", "--explode", big, "-o", "frame"],
                                     explode_dir)
    rows.append((f"split {label}, {len(frames) - 1} frames, {size_mb:.0f} MB", split, tar, explode,
                 "tar | tar", "gifsicle --explode"))

    def nothing():
        pass

    assemble = median_of(repetitions, nothing, [flipset, "_000_.ctr", "out.gif"], split_dir)
    cat = median_of(repetitions, nothing,
                    ["bash", "-c", "cat " + " ".join(frames) + " | cat > out-cat.gif"], split_dir)
    merge = gifsicle and median_of(repetitions, nothing,
                                   ["bash", "-c", "gifsicle " + " ".join(
                                       gifsicle_merge_arguments(split_dir)) + " > out-gifsicle.gif"],
                                   split_dir)
    rows.append((f"assemble {label}", assemble, cat, merge, "cat | cat", "gifsicle --merge"))

    package = os.path.join(os.path.dirname(flipset), "wasm", "package")
    if os.path.exists(os.path.join(package, "cli.mjs")) and shutil.which("node"):
        node = shutil.which("node")
        cli_split = median_of(repetitions, lambda: fresh(split_dir),
                              [node, os.path.join(package, "cli.mjs"), big], split_dir)
        cli_assemble = median_of(repetitions, nothing,
                                 [node, os.path.join(package, "cli.mjs"), "_000_.ctr", "out.gif"],
                                 split_dir)
        api = js_calls(node, package, big, repetitions)
        wasm_rows.append((f"split {label}", split, cli_split, api["Node.js, main thread"]["split"]))
        wasm_rows.append((f"assemble {label}", assemble, cli_assemble,
                          api["Node.js, main thread"]["assemble"]))
        _, split_peak = run([node, os.path.join(HERE, "wasm_api.mjs"), package, big, "1",
                             "only-split"], work)
        _, assemble_peak = run([node, os.path.join(HERE, "wasm_api.mjs"), package, big, "1",
                                "only-assemble", split_dir], work)
        memory_rows.append((f"{label}: JS API in Node.js", size_mb, split_peak, assemble_peak))
        browser = os.path.join(os.path.dirname(package), "npm", "node_modules")
        if os.path.exists(os.path.join(browser, "playwright-core")) and os.path.exists(
                "/usr/bin/chromium"):
            api.update(chromium_calls(node, package, browser, big, repetitions))
            for place in ("main thread", "worker"):
                memory_call_rows.append((f"split {label}", f"Chromium, {place}", split[0],
                                         api[f"Chromium, {place}"]["split"]))
                memory_call_rows.append((f"assemble {label}", f"Chromium, {place}", assemble[0],
                                         api[f"Chromium, {place}"]["assemble"]))
        js_rows.append((f"{label}, {size_mb:.0f} MB", size_mb, split[0], assemble[0], api))

    c_api = os.path.join(os.path.dirname(flipset), "flipset_bench_c_api")
    if os.path.exists(c_api):
        times = [float(t) for t in subprocess.check_output(
            [c_api, big, fresh(os.path.join(work, "c-api")), str(repetitions)], text=True).split()]
        memory_call_rows.append((f"split {label}", "C file call", split[0], times[0]))
        memory_call_rows.append((f"split {label}", "C memory call", split[0], times[1]))
        memory_call_rows.append((f"assemble {label}", "C file call", assemble[0], times[2]))
        memory_call_rows.append((f"assemble {label}", "C memory call", assemble[0], times[3]))
        for kind, caller in (("first-files", "C file call, fresh"),
                             ("first-memory", "C memory call, fresh")):
            first = statistics.median(
                float(subprocess.check_output([c_api, big, fresh(os.path.join(work, "c-api")), kind],
                                              text=True))
                for _ in range(repetitions))
            memory_call_rows.append((f"split {label}", caller, split[0], first))

    if python:
        calls = python_calls(python, work, big, label, split, assemble, repetitions)
        out = os.path.join(work, "pillow.gif")
        pillow = median_of(repetitions, nothing, ["/usr/bin/python3", "-c", PILLOW_SAVE, big, out],
                           work)
        pillow_size = os.path.getsize(out)
        os.remove(out)
        fresh_memory = statistics.median(
            float(subprocess.check_output([python, "-c", FRESH_MEMORY], text=True))
            for _ in range(repetitions))
        calls[0][2].extend([(f"Pillow open+save ({pillow_size / 1e6:.0f} MB)", pillow[0]),
                            ("touching 100 MB anew", fresh_memory)])
        python_rows.extend(calls)
    return rows


def js_calls(node, package, gif, repetitions):
    """The package's calls in Node.js: main thread (copies, views) and a worker thread."""
    figures = {}
    for mode, caller in (("main", "Node.js, main thread"), ("view", "Node.js, main, views"),
                         ("worker", "Node.js, worker")):
        figures[caller] = json.loads(subprocess.check_output(
            [node, os.path.join(HERE, "wasm_api.mjs"), package, gif, str(repetitions), mode],
            text=True))
    return figures


def chromium_calls(node, package, node_modules, gif, repetitions):
    """The package's calls in Chromium: main thread (copies, views) and its worker."""
    figures = json.loads(subprocess.check_output(
        [node, os.path.join(HERE, "browser_api.mjs"), package, node_modules, gif,
         str(repetitions)], text=True))
    return {"Chromium, main thread": figures["main"], "Chromium, main, views": figures["view"],
            "Chromium, worker": figures["worker"]}


def bench_small(flipset, work, repetitions):
    """The package's fixed cost on the 1.5 kB example, and files per second on many GIFs."""
    package = os.path.join(os.path.dirname(flipset), "wasm", "package")
    node = shutil.which("node")
    if not node or not os.path.exists(os.path.join(package, "flipset.mjs")):
        return
    small = os.path.join(os.path.dirname(HERE), "examples", "bounce.gif")
    folder = fresh(os.path.join(work, "small"))
    shutil.copy(small, folder)
    split = median_of(repetitions * 4, lambda: None, [flipset, "bounce.gif"], folder)
    assemble = median_of(repetitions * 4, lambda: None, [flipset, "_000_.ctr", "out.gif"], folder)
    api = js_calls(node, package, small, 200)
    browser = os.path.join(os.path.dirname(package), "npm", "node_modules")
    if os.path.exists(os.path.join(browser, "playwright-core")) and os.path.exists("/usr/bin/chromium"):
        api.update(chromium_calls(node, package, browser, small, 200))
    js_rows.insert(0, ("example, 1.5 kB", os.path.getsize(small) / 1e6, split[0], assemble[0], api))

    # 10,000 small GIFs, the test fixtures over and over: the command line
    # through xargs -P2 (a folder each, as a split writes into its folder),
    # and the package's pool of two worker threads and its main thread.
    many = fresh(os.path.join(work, "many"))
    sources = [os.path.join(os.path.dirname(HERE), name) for name in (
        "examples/bounce.gif", "tests/data/gifsicle.gif", "tests/data/im-bar.gif",
        "tests/data/im-dot.gif", "tests/data/pillow.gif")]
    inputs = fresh(os.path.join(work, "many-inputs"))
    for i, source in enumerate(sources):
        shutil.copy(source, os.path.join(inputs, f"{i}.gif"))
    count = 10000
    script = (f'for i in "$@"; do mkdir -p d$i && cd d$i && {flipset} {inputs}/$((i % {len(sources)})).gif '
              '>/dev/null && cd ..; done')
    start = time.perf_counter()
    subprocess.check_call(f"seq 0 {count - 1} | xargs -n 100 -P2 bash -c '{script}' _",
                          shell=True, cwd=many)
    throughput_rows.append(("flipset, xargs -P2", count / (time.perf_counter() - start)))
    shutil.rmtree(many, ignore_errors=True)
    for workers, tool in ((2, "JS pool, 2 worker threads"), (0, "JS, Node.js main thread")):
        result = json.loads(subprocess.check_output(
            [node, os.path.join(HERE, "wasm_api.mjs"), package, inputs, str(count), "many",
             str(workers)], text=True))
        throughput_rows.append((tool, result["filesPerSecond"]))
def python_calls(python, work, gif, label, split, assemble, repetitions):
    """Rows for the package's calls on `gif` beside the command line's `split` and
    `assemble` (seconds, peak KiB): steady (repeated calls in one process) and
    cold (the first call of a fresh process), with the cold calls' peak memory."""
    api = os.path.join(HERE, "python_api.py")
    times = [float(t) for t in subprocess.check_output(
        [python, api, "steady", gif, work, str(repetitions)], text=True).split()]
    rows = []
    for index, (call, native) in enumerate((("split", split), ("assemble", assemble))):
        cold = [subprocess.check_output([python, api, "cold", call, gif, work], text=True).split()
                for _ in range(repetitions)]
        seconds = statistics.median(float(c[0]) for c in cold)
        peak, interpreter, size = (max(int(c[i]) for c in cold) for i in (1, 2, 3))
        if size > 1e6:
            python_peak_rows.append((f"{call} {label}", size, peak, interpreter))
        rows.append((f"{call} {label}", native, [
            (f"flipset.{call} (memory), cold", seconds),
            (f"flipset.{call} (memory), steady", times[index]),
            (f"flipset.{call}_file, steady", times[index + 2])]))
    return rows


def python_small(flipset, work, python, repetitions):
    """The package's calls on a GIF of 1.5 kB beside the command line's."""
    small = os.path.join(os.path.dirname(HERE), "examples", "bounce.gif")
    folder = os.path.join(work, "small-split")
    split = median_of(repetitions * 4, lambda: fresh(folder), [flipset, small], folder)
    assemble = median_of(repetitions * 4, lambda: None, [flipset, "_000_.ctr", "out.gif"], folder)
    python_rows.extend(python_calls(python, work, small, "1.5 kB", split, assemble,
                                    repetitions * 40))


def throughput(flipset, work, python, count=10_000):
    """Files per second over `count` small GIFs (copies of the test fixtures):
    the command line through xargs -P2, and two Python threads."""
    source = os.path.dirname(HERE)
    fixtures = sorted(os.path.join(source, "tests", "data", n)
                      for n in os.listdir(os.path.join(source, "tests", "data"))
                      if n.endswith(".gif")) + [os.path.join(source, "examples", "bounce.gif")]
    folder = os.path.join(work, "small")
    if len([n for n in os.listdir(folder) if n.endswith(".gif")] if os.path.isdir(folder)
           else []) != count:
        fresh(folder)
        for i in range(count):
            shutil.copyfile(fixtures[i % len(fixtures)], os.path.join(folder, f"s{i:05}.gif"))
    out = fresh(os.path.join(work, "small.cli"))
    script = (f"cd {folder} && ls | xargs -P2 -n1 sh -c "
              f"'mkdir {out}/$0 && cd {out}/$0 && exec {flipset} {folder}/$0 >/dev/null'")
    start = time.perf_counter()
    subprocess.check_call(["bash", "-c", script])
    cli = count / (time.perf_counter() - start)
    shutil.rmtree(out)
    in_memory, on_disk = (float(r) for r in subprocess.check_output(
        [python, os.path.join(HERE, "python_api.py"), "threads", folder, "2"], text=True).split())
    return [("command line, xargs -P2", cli), ("Python, 2 threads, split (memory)", in_memory),
            ("Python, 2 threads, split_file", on_disk)]


def peak_memory(flipset, work, megabytes):
    big = os.path.join(work, f"mem-{megabytes}.gif")
    if not os.path.exists(big):
        subprocess.check_call([sys.executable, os.path.join(HERE, "make_workload.py"), big,
                               str(megabytes), "--local"])
    folder = fresh(os.path.join(work, "mem"))
    _, split_rss = run([flipset, big], folder)
    _, assemble_rss = run([flipset, "_000_.ctr", "out.gif"], folder)
    return os.path.getsize(big) / 1e6, split_rss, assemble_rss


def main():
    flipset, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    repetitions = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    python = sys.argv[4] if len(sys.argv) > 4 else None
    os.makedirs(work, exist_ok=True)
    rows = []
    bench_small(flipset, work, repetitions)
    for label, local in (("global table", False), ("local tables", True)):
        rows += bench_workload(flipset, work, label, local, repetitions, python)
    rates = []
    if python:
        python_small(flipset, work, python, repetitions)
        rates = throughput(flipset, work, python)

    print(f"\nmedian of {repetitions} runs; ratios below 1.0 mean flipset is faster")
    print(f"{'work':44} {'tool':20} {'seconds':>8} {'/limit':>7} {'/flipset':>9} {'peak MiB':>9}")
    for name, ours, limit, peer, limit_name, peer_name in rows:
        for tool, measured in (("flipset", ours), (limit_name, limit), (peer_name, peer)):
            if not measured:
                continue
            seconds, rss = measured
            print(f"{name:44} {tool:20} {seconds:8.3f} {seconds / limit[0]:7.2f} "
                  f"{seconds / ours[0]:9.2f} {rss / 1024:9.1f}")
            name = ""
    if wasm_rows:
        print(f"\n{'WebAssembly package':44} {'tool':20} {'seconds':>8} {'/native':>8}")
        for name, native, cli, api in wasm_rows:
            print(f"{name:44} {'cli.mjs (files)':20} {cli[0]:8.3f} {cli[0] / native[0]:8.2f}")
            print(f"{'':44} {'API (in memory)':20} {api:8.3f} {api / native[0]:8.2f}")
    if memory_call_rows:
        print(f"\n{'calls in memory':44} {'caller':20} {'seconds':>8} {'/native':>8}")
        previous = ""
        for name, caller, native, seconds in sorted(memory_call_rows, key=lambda r: r[0]):
            print(f"{name if name != previous else '':44} {caller:20} {seconds:8.3f} "
                  f"{seconds / native:8.2f}")
            previous = name
    for what, size, split_peak, assemble_peak in memory_rows:
        print(f"peak memory of {what} at {size:.0f} MB: split {split_peak / 1024:.0f} MiB "
              f"({split_peak / 1024 / size:.1f}x), assemble {assemble_peak / 1024:.0f} MiB "
              f"({assemble_peak / 1024 / size:.1f}x)")
    if js_rows:
        print(f"\n{'JavaScript calls in memory':28} {'caller':22} {'split s':>9} {'/native':>7} "
              f"{'asm s':>9} {'/native':>7} {'cold split':>10} {'cold asm':>9} {'blocked ms':>10} "
              f"{'peak MiB':>8}")
        for name, size, native_split, native_assemble, callers in js_rows:
            print(f"{name:28} {'command line':22} {native_split:9.4f} {1:7.2f} {native_assemble:9.4f} "
                  f"{1:7.2f}")
            for caller, f in callers.items():
                blocked = f"{f['blockedMs']:10.0f}" if "blockedMs" in f else f"{'':10}"
                peak = f"{f['peakKiB'] / 1024:8.0f}" if "peakKiB" in f else f"{'':8}"
                print(f"{'':28} {caller:22} {f['split']:9.4f} {f['split'] / native_split:7.2f} "
                      f"{f['assemble']:9.4f} {f['assemble'] / native_assemble:7.2f} "
                      f"{f['coldSplit']:10.4f} {f['coldAssemble']:9.4f} {blocked} {peak}")
    if throughput_rows:
        print(f"\n{'10,000 small GIFs split':44} {'files/s':>9}")
        for tool, rate in throughput_rows:
            print(f"{tool:44} {rate:9.0f}")
    if python_rows:
        print(f"\n{'Python package':30} {'tool':34} {'seconds':>9} {'/native':>8}")
        previous = ""
        for name, native, tools in python_rows:
            if name != previous:
                print(f"{name:30} {'command line (native)':34} {native[0]:9.5f} {1:8.2f}")
            for tool, seconds in tools:
                print(f"{'':30} {tool:34} {seconds:9.5f} {seconds / native[0]:8.2f}")
            previous = name
        for call, size, peak, interpreter in python_peak_rows:
            print(f"peak memory of a Python process, {call}: {peak / 1024:.0f} MiB, "
                  f"{interpreter / 1024:.0f} MiB of it before the input; "
                  f"over the input ({size / 1e6:.3g} MB): "
                  f"{(peak - interpreter) * 1024 / size:.2f}x")
    for tool, rate in rates:
        print(f"{'10,000 small GIFs':30} {tool:34} {rate:9.0f} files/s")
    print()
    for megabytes in (10, 100):
        size, split_rss, assemble_rss = peak_memory(flipset, work, megabytes)
        print(f"peak memory of flipset at {size:5.0f} MB: split {split_rss / 1024:.2f} MiB, "
              f"assemble {assemble_rss / 1024:.2f} MiB")


if __name__ == "__main__":
    main()
