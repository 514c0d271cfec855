"""Builds flipset for Python: the extension compiles the library's own C++
sources, found through core/ (links to the repository's include/ and src/),
so no CMake build has to come first."""
import os
import re

from setuptools import Extension, setup

# setuptools wants paths relative to this folder; pip runs us from it.
os.chdir(os.path.dirname(os.path.abspath(__file__)))


def library():
    """The version and the POSIX library's sources, as CMakeLists.txt lists them."""
    with open("core/CMakeLists.txt", encoding="utf-8") as f:
        cmake = f.read()
    version = re.search(r"project\(flipset VERSION ([0-9.]+)", cmake)
    sources = re.search(r"add_library\(libflipset_objects OBJECT\s([^)]*)\)", cmake)
    if version is None or sources is None:
        raise SystemExit("core/CMakeLists.txt lists no library: is core/ the flipset repository's?")
    files = [
        "core/" + name.replace("${platform_dir}", "src/platform/posix")
        for name in sources.group(1).split()
        # The list names headers too, for IDEs; the compiler takes the sources.
        if name.endswith(".cpp")
    ]
    return version.group(1), files


version, sources = library()
headers = sorted(
    os.path.join(folder, name)
    for root in ("core/include", "core/src")
    for folder, _, names in os.walk(root)
    for name in names
    if name.endswith(".h")
)

setup(
    version=version,
    ext_modules=[
        Extension(
            "flipset._flipset",
            sources=["ext/_flipset.cpp"] + sources,
            depends=headers,
            include_dirs=["core/include", "core/src"],
            language="c++",
            extra_compile_args=["-std=c++17"],
            define_macros=[
                ("FLIPSET_VERSION", f'"{version}"'),
                # CPython's stable ABI: one wheel for 3.11 and every later version.
                ("Py_LIMITED_API", "0x030B0000"),
            ],
            py_limited_api=True,
        )
    ],
    options={
        "bdist_wheel": {"py_limited_api": "cp311"},
        # Two compilers at once at most.
        "build_ext": {"parallel": 2},
    },
)
