"""Builds flipset for Python with nothing but CPython's standard library and a
C++17 compiler: pip and `python -m build` call it (pyproject.toml names it),
so no setuptools, wheel or other package has to be installed, and any CPython
3.11 or later with venv builds and installs the package offline.

The extension compiles the library's own C++ sources, found through core/
(links to the repository's include/ and src/; real files in an sdist), so no
CMake build has to come first. Everything is compiled in a temporary folder:
a build leaves nothing in the source tree. The wheel uses CPython's stable ABI
(abi3), so one wheel serves 3.11 and every later version.
"""
import base64
import concurrent.futures
import hashlib
import io
import os
import re
import shlex
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import tomllib
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
# pip imports this module from the source tree; the compiled copy Python has
# just written beside it goes again, so that building leaves the tree as it was.
if __cached__ and os.path.dirname(os.path.dirname(__cached__)) == HERE:
    try:
        os.remove(__cached__)
        os.rmdir(os.path.dirname(__cached__))
    except OSError:
        pass

LIMITED_API = "0x030B0000"  # 3.11
ABI_TAG = "cp311-abi3"
# The files of the package, and what an sdist carries besides (core/'s links followed).
PACKAGE_FILES = ["__init__.py", "__main__.py", "_flipset.pyi", "py.typed"]
SDIST_ITEMS = ["pyproject.toml", "build_backend.py", "LICENSE", "flipset", "ext", "tests", "core"]


def _project():
    with open(os.path.join(HERE, "pyproject.toml"), "rb") as f:
        return tomllib.load(f)["project"]


def _library():
    """The version and the POSIX library's sources, as CMakeLists.txt lists them."""
    with open(os.path.join(HERE, "core", "CMakeLists.txt"), encoding="utf-8") as f:
        cmake = f.read()
    version = re.search(r"project\(flipset VERSION ([0-9.]+)", cmake)
    sources = re.search(r"add_library\(libflipset_objects OBJECT\s([^)]*)\)", cmake)
    if version is None or sources is None:
        raise SystemExit("core/CMakeLists.txt lists no library: is core/ the flipset repository's?")
    files = ["core/" + name.replace("${platform_dir}", "src/platform/posix")
             for name in sources.group(1).split() if name.endswith(".cpp")]
    return version.group(1), files


def _metadata(version):
    project = _project()
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {version}",
             f"Summary: {project['description']}",
             f"Requires-Python: {project['requires-python']}",
             f"License: {project['license']['text']}", "License-File: LICENSE"]
    lines += [f"Classifier: {c}" for c in project.get("classifiers", [])]
    return "\n".join(lines) + "\n"


def _compiler():
    """The C++ compiler: $CXX, else the one CPython was built with, else c++."""
    return shlex.split(os.environ.get("CXX") or sysconfig.get_config_var("CXX") or "c++")


def _compile_extension(version, sources, folder):
    cxx = _compiler()
    includes = ["-I" + os.path.join(HERE, "core", "include"), "-I" + os.path.join(HERE, "core", "src"),
                "-I" + sysconfig.get_paths()["include"]]
    flags = ["-std=c++17", "-O2", "-fPIC", "-fvisibility=hidden", "-DNDEBUG",
             f'-DFLIPSET_VERSION="{version}"', f"-DPy_LIMITED_API={LIMITED_API}"]
    flags += shlex.split(os.environ.get("CXXFLAGS", ""))

    def compile_one(index_source):
        index, source = index_source
        obj = os.path.join(folder, f"{index:02d}-{os.path.basename(source)}.o")
        subprocess.run(cxx + flags + includes + ["-c", os.path.join(HERE, source), "-o", obj],
                       check=True)
        return obj

    # Two compilers at once at most.
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        objects = list(pool.map(compile_one, enumerate(["ext/_flipset.cpp"] + sources)))
    library = os.path.join(folder, "_flipset.abi3.so")
    subprocess.run(cxx + ["-shared", "-o", library] + objects +
                   shlex.split(os.environ.get("LDFLAGS", "")), check=True)
    return library


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _platform_tag():
    return re.sub(r"[-.]", "_", sysconfig.get_platform())


# The hooks of PEP 517: nothing needs installing before a build.
def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    version, sources = _library()
    name = _project()["name"]
    tag = f"{ABI_TAG}-{_platform_tag()}"
    wheel_name = f"{name}-{version}-{tag}.whl"
    dist_info = f"{name}-{version}.dist-info"
    with tempfile.TemporaryDirectory(prefix="flipset-build-") as folder:
        files = [(f"flipset/{f}", open(os.path.join(HERE, "flipset", f), "rb").read())
                 for f in PACKAGE_FILES]
        with open(_compile_extension(version, sources, folder), "rb") as f:
            files.append(("flipset/_flipset.abi3.so", f.read()))
        files.append((f"{dist_info}/METADATA", _metadata(version).encode()))
        files.append((f"{dist_info}/WHEEL", (
            f"Wheel-Version: 1.0\nGenerator: flipset build_backend\n"
            f"Root-Is-Purelib: false\nTag: {tag}\n").encode()))
        files.append((f"{dist_info}/top_level.txt", b"flipset\n"))
        with open(os.path.join(HERE, "LICENSE"), "rb") as f:
            files.append((f"{dist_info}/LICENSE", f.read()))
        record = [_record_line(n, d) for n, d in files] + [f"{dist_info}/RECORD,,"]
        files.append((f"{dist_info}/RECORD", ("\n".join(record) + "\n").encode()))
        os.makedirs(wheel_directory, exist_ok=True)
        with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w",
                             zipfile.ZIP_DEFLATED) as wheel:
            for n, d in files:
                info = zipfile.ZipInfo(n, date_time=(1980, 1, 1, 0, 0, 0))
                info.external_attr = (0o755 if n.endswith(".so") else 0o644) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                wheel.writestr(info, d)
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    version, _ = _library()
    top = f"{_project()['name']}-{version}"

    def clean(info):
        if "__pycache__" in info.name or info.name.endswith((".so", ".pyc")):
            return None
        info.uid = info.gid = 0
        info.uname = info.gname = ""
        info.mtime = 0
        return info

    os.makedirs(sdist_directory, exist_ok=True)
    sdist_name = f"{top}.tar.gz"
    with tarfile.open(os.path.join(sdist_directory, sdist_name), "w:gz",
                      format=tarfile.PAX_FORMAT, dereference=True) as sdist:
        for item in SDIST_ITEMS:
            sdist.add(os.path.join(HERE, item), f"{top}/{item}", filter=clean)
        pkg_info = _metadata(version).encode()
        info = clean(tarfile.TarInfo(f"{top}/PKG-INFO"))
        info.size, info.mode = len(pkg_info), 0o644
        sdist.addfile(info, io.BytesIO(pkg_info))
    return sdist_name


if __name__ == "__main__":
    sys.exit("build_backend.py is called by pip or `python -m build`, not run itself")
