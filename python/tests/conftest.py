"""What the tests of the Python package share: the fixtures, and the command
line to compare with (FLIPSET_BINARY, the native build's flipset)."""
import os
import pathlib
import subprocess
import sys

import pytest

# The repository: FLIPSET_SOURCE_DIR, or the folder above python/.
SOURCE_DIR = pathlib.Path(os.environ.get("FLIPSET_SOURCE_DIR",
                                         pathlib.Path(__file__).resolve().parents[2]))
FIXTURES = sorted((SOURCE_DIR / "tests" / "data").glob("*.gif")) + [
    SOURCE_DIR / "examples" / "bounce.gif"]


def fixture_id(path):
    return path.name


@pytest.fixture(scope="session")
def flipset_binary():
    binary = os.environ.get("FLIPSET_BINARY")
    if not binary or not os.access(binary, os.X_OK):
        pytest.skip("FLIPSET_BINARY does not name the native flipset to compare with "
                    "(the CTest test python_package sets it)")
    return binary


class Run:
    """A run of a command line: its exit status, its standard output and the
    files it left in its folder."""

    def __init__(self, status, out, files):
        self.status, self.out, self.files = status, out, files


def folder_files(folder):
    return {p.name: p.read_bytes() for p in sorted(pathlib.Path(folder).iterdir()) if p.is_file()}


def run_in(folder, command):
    done = subprocess.run(command, cwd=folder, stdout=subprocess.PIPE, check=False)
    return Run(done.returncode, done.stdout.decode("utf-8", "surrogateescape"),
               folder_files(folder))


def runner(tmp_path, prefix, command):
    """A function that runs `command` + `arguments` in a new folder holding `files`."""
    count = 0

    def run(arguments, files=None):
        nonlocal count
        count += 1
        folder = tmp_path / f"{prefix}-{count}"
        folder.mkdir()
        for name, data in (files or {}).items():
            (folder / name).write_bytes(data)
        return run_in(folder, command + arguments)
    return run


@pytest.fixture
def run_tool(flipset_binary, tmp_path):
    """Runs the native command line with `arguments` in a new folder holding `files`."""
    return runner(tmp_path, "tool", [flipset_binary])


@pytest.fixture
def run_module(tmp_path):
    """Runs `python -m flipset` with `arguments` in a new folder holding `files`."""
    return runner(tmp_path, "module", [sys.executable, "-m", "flipset"])
