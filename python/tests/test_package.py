"""The package as installed: documented, typed, and a wheel that installs anywhere."""
import os
import pathlib
import pydoc
import subprocess
import sys
import venv

import pytest

import flipset
from conftest import SOURCE_DIR

PACKAGE_SOURCE = SOURCE_DIR / "python"


def test_help_shows_every_call_and_record():
    text = pydoc.render_doc(flipset, renderer=pydoc.plaintext)
    for name in flipset.__all__:
        assert name in text
    for call in (flipset.split, flipset.assemble, flipset.parse, flipset.format,
                 flipset.split_file, flipset.assemble_file):
        assert call.__doc__ and call.__doc__.split("\n")[0] in text
    assert "surrogateescape" in text and "python -m flipset" in text


def test_type_hints_are_installed():
    folder = pathlib.Path(flipset.__file__).parent
    assert (folder / "py.typed").is_file()
    stub = (folder / "_flipset.pyi").read_text()
    for name in ("split", "assemble", "parse", "format", "split_file", "assemble_file"):
        assert f"def {name}(" in stub
    assert flipset.split.__annotations__["return"] in ("Split", flipset.Split)


def test_the_version_is_the_librarys():
    cmake = (SOURCE_DIR / "CMakeLists.txt").read_text()
    assert f"project(flipset VERSION {flipset.__version__} " in cmake


def test_a_wheel_installs_into_a_clean_venv_and_imports(tmp_path):
    if not (PACKAGE_SOURCE / "pyproject.toml").is_file():
        pytest.skip(f"no package source at {PACKAGE_SOURCE} (set FLIPSET_SOURCE_DIR)")
    try:
        import ensurepip  # noqa: F401  (Debian leaves it out without python3-venv)
    except ImportError:
        pytest.skip("python3-venv is not installed: no venv with pip can be made")
    # Built from a copy, as a wheel is built anywhere; links are followed.
    source = tmp_path / "source"
    subprocess.run(["cp", "-RL", str(PACKAGE_SOURCE), str(source)], check=True)
    for leftover in ("build", "flipset.egg-info"):
        subprocess.run(["rm", "-rf", str(source / leftover)], check=True)
    wheels = tmp_path / "wheels"
    subprocess.run([sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps",
                    "--no-index", "-q", str(source), "-w", str(wheels)], check=True)
    [wheel] = wheels.glob("flipset-*.whl")
    assert "-cp311-abi3-" in wheel.name  # CPython's stable ABI, 3.11 and later

    clean = tmp_path / "clean"
    venv.create(clean, with_pip=True, system_site_packages=False)
    python = clean / "bin" / "python"
    subprocess.run([str(python), "-m", "pip", "install", "--no-index", "-q", str(wheel)],
                   check=True)
    gif = SOURCE_DIR / "examples" / "bounce.gif"
    check = ("import flipset, sys; parts = flipset.split(open(sys.argv[1], 'rb').read()); "
             "again = flipset.assemble(parts.animation, parts.files); "
             "print(parts.status, again.status, len(parts.files), flipset.__file__)")
    done = subprocess.run([str(python), "-c", check, str(gif)], cwd=tmp_path, check=True,
                          stdout=subprocess.PIPE, text=True, env={**os.environ, "PYTHONPATH": ""})
    status, again, count, where = done.stdout.split()
    assert (status, again, count) == ("0", "0", "11")
    assert where.startswith(str(clean))
