"""The package as installed: documented, typed, and a wheel that installs anywhere."""
import os
import pathlib
import pydoc
import subprocess
import sys
import tarfile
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


# A user's build writes compiled Python where it may; the tests' own setting
# against that is not passed on.
USER_ENV = {k: v for k, v in os.environ.items() if k != "PYTHONDONTWRITEBYTECODE"}


def tree(folder):
    """Every file and folder under `folder`, with its size and modification time."""
    return {(str(p), p.lstat().st_size, p.lstat().st_mtime_ns) for p in folder.rglob("*")}


def clean_venv(folder):
    """A venv with pip and nothing of the system's: no setuptools, no wheel."""
    try:
        import ensurepip  # noqa: F401  (Debian leaves it out without python3-venv)
    except ImportError:
        pytest.skip("python3-venv is not installed: no venv with pip can be made")
    venv.create(folder, with_pip=True, system_site_packages=False)
    return folder / "bin" / "python"


def check_imports(python, cwd, where):
    gif = SOURCE_DIR / "examples" / "bounce.gif"
    check = ("import flipset, sys; parts = flipset.split(open(sys.argv[1], 'rb').read()); "
             "again = flipset.assemble(parts.animation, parts.files); "
             "print(parts.status, again.status, len(parts.files), flipset.__file__)")
    done = subprocess.run([str(python), "-c", check, str(gif)], cwd=cwd, check=True,
                          stdout=subprocess.PIPE, text=True, env={**os.environ, "PYTHONPATH": ""})
    status, again, count, found = done.stdout.split()
    assert (status, again, count) == ("0", "0", "11")
    assert found.startswith(str(where))


@pytest.fixture
def package_source():
    if not (PACKAGE_SOURCE / "pyproject.toml").is_file():
        pytest.skip(f"no package source at {PACKAGE_SOURCE} (set FLIPSET_SOURCE_DIR)")
    return PACKAGE_SOURCE


def test_one_command_makes_an_sdist_and_a_wheel_and_leaves_the_tree_alone(package_source,
                                                                          tmp_path):
    try:
        import build  # noqa: F401
    except ImportError:
        pytest.skip("python3-build is not installed (scripts/test-deps.sh installs it)")
    before = tree(package_source)
    dist = tmp_path / "dist"
    # As the README says; the wheel is built from the unpacked sdist.
    subprocess.run([sys.executable, "-m", "build", "--no-isolation", "--outdir", str(dist),
                    str(package_source)], check=True, stdout=subprocess.DEVNULL, env=USER_ENV)
    assert tree(package_source) == before
    version = flipset.__version__
    [sdist] = dist.glob("*.tar.gz")
    [wheel] = dist.glob("*.whl")
    assert sdist.name == f"flipset-{version}.tar.gz"
    assert wheel.name.startswith(f"flipset-{version}-cp311-abi3-")  # 3.11 and later
    with tarfile.open(sdist) as archive:
        names = set(archive.getnames())
    for name in ("PKG-INFO", "pyproject.toml", "build_backend.py", "flipset/__init__.py",
                 "ext/_flipset.cpp", "core/CMakeLists.txt", "core/include/flipset.h"):
        assert f"flipset-{version}/{name}" in names
    assert not [n for n in names if "__pycache__" in n or n.endswith(".so")]

    clean = tmp_path / "clean"
    python = clean_venv(clean)
    subprocess.run([str(python), "-m", "pip", "install", "--no-index", "-q", str(wheel)],
                   check=True)
    check_imports(python, tmp_path, clean)


def test_the_readme_install_line_needs_no_setuptools(package_source, tmp_path):
    # python3 -m venv .venv && .venv/bin/pip install ./python, offline.
    clean = tmp_path / "clean"
    python = clean_venv(clean)
    before = tree(package_source)
    subprocess.run([str(python), "-m", "pip", "install", "--no-index", "-q",
                    str(package_source)], check=True, env=USER_ENV)
    assert tree(package_source) == before
    check_imports(python, tmp_path, clean)


def readme_example():
    text = (SOURCE_DIR / "README.md").read_text()
    start = text.index("The example Python users come with")
    block = text.index("```python\n", start) + len("```python\n")
    return text[block:text.index("```", block)]


def test_the_readme_example_runs_and_keeps_the_loop_count(tmp_path):
    Image = pytest.importorskip("PIL.Image", reason="Pillow (python3-pil) reads the result")
    (tmp_path / "examples").symlink_to(SOURCE_DIR / "examples")
    done = subprocess.run([sys.executable, "-c", readme_example()], cwd=tmp_path, check=True,
                          stdout=subprocess.PIPE, text=True)
    assert done.stdout == "0\n"
    image = Image.open(tmp_path / "slow.gif")
    bounce = Image.open(SOURCE_DIR / "examples" / "bounce.gif")
    assert image.info["loop"] == 3
    # Both animations, on the first one's screen (the second has the same size).
    assert image.size == bounce.size and image.n_frames >= 18
    durations = []
    for index in range(image.n_frames):
        image.seek(index)
        durations.append(image.info["duration"])
    assert durations[:8] == [2 * 80] * 8


def test_the_readme_example_type_checks_strictly(tmp_path):
    try:
        import mypy  # noqa: F401
    except ImportError:
        pytest.skip("mypy is not installed (Debian: python3-mypy)")
    example = tmp_path / "example.py"
    example.write_text(readme_example())
    done = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental",
                           str(example)], cwd=tmp_path, stdout=subprocess.PIPE, text=True)
    assert done.returncode == 0, done.stdout
