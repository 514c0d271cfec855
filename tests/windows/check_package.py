"""The Windows ZIP as cpack makes it, checked as a Windows user meets it: what
it holds, README.txt and LICENSE.txt with CR LF line ends, flipset.exe with its
manifest and version resource, and the library usable from a C program built
with MinGW-w64 by README.txt's own gcc line and by its CMake project, each run
under Wine with no MinGW-w64 DLL to be found.

    check_package.py BUILD_DIR SOURCE_DIR VERSION WINE
"""
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

build, source, version, wine = sys.argv[1:5]
compiler = 'x86_64-w64-mingw32-gcc'
# What a program built with MinGW-w64 may need beside it, unless linked statically.
mingw_dlls = [b'libstdc++-6.dll', b'libgcc_s_seh-1.dll', b'libwinpthread-1.dll']
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def resources(exe):
    """{(type, name): bytes} of a PE file's resources, first language of each."""
    data = open(exe, 'rb').read()
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    assert data[pe:pe + 4] == b'PE\0\0', 'not a PE file'
    sections, optional_size = struct.unpack_from('<H12xH', data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from('<H', data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    rsrc_rva, rsrc_size = struct.unpack_from('<II', data, directories + 2 * 8)
    assert rsrc_size, 'no resource section'
    table = optional + optional_size
    for i in range(sections):
        _, _, virtual, raw_size, raw = struct.unpack_from('<8sIIII', data, table + 40 * i)
        if virtual <= rsrc_rva < virtual + raw_size:
            base = raw + rsrc_rva - virtual
            delta = virtual - raw
            break
    else:
        raise AssertionError('resource section not found')

    def entries(offset):
        named, ids = struct.unpack_from('<12xHH', data, base + offset)
        for i in range(named + ids):
            name, target = struct.unpack_from('<II', data, base + offset + 16 + 8 * i)
            yield name, target

    found = {}
    for type_id, names in entries(0):
        for name_id, languages in entries(names & 0x7FFFFFFF):
            _, leaf = next(entries(languages & 0x7FFFFFFF))
            rva, size = struct.unpack_from('<II', data, base + leaf)
            found[(type_id, name_id)] = data[rva - delta:rva - delta + size]
    return found


def crlf_text(blob, name):
    check(b'\r\n' in blob and blob.count(b'\n') == blob.count(b'\r\n'),
          f'{name} has line ends other than CR LF')
    return blob.decode('utf-8').replace('\r\n', '\n')


work = tempfile.mkdtemp()
try:
    subprocess.run(['cpack', '-G', 'ZIP', '-B', work, '--config',
                    os.path.join(build, 'CPackConfig.cmake')],
                   check=True, stdout=subprocess.DEVNULL)
    top = f'flipset-{version}-windows-x86_64'
    archive = os.path.join(work, top + '.zip')
    check(os.path.exists(archive), f'{top}.zip was not made')
    with zipfile.ZipFile(archive) as z:
        names = {n[len(top) + 1:] for n in z.namelist() if not n.endswith('/')}
        z.extractall(work)
    root = os.path.join(work, top)
    for expected in ['flipset.exe', 'README.txt', 'LICENSE.txt', 'include/flipset.h',
                     'lib/libflipset.a', 'lib/pkgconfig/flipset.pc',
                     'lib/cmake/flipset/flipsetConfig.cmake']:
        check(expected in names, f'the ZIP lacks {expected}')
    for unwanted in ['README.md', 'share/man/man1/flipset.1.gz']:
        check(unwanted not in names, f'the ZIP holds {unwanted}')
    check(not any(n.endswith('.png') or n.endswith('.gif') for n in names),
          'the ZIP holds pictures')

    readme = crlf_text(open(os.path.join(root, 'README.txt'), 'rb').read(), 'README.txt')
    check(readme.startswith(f'flipset {version} '), 'README.txt does not name the version')
    for words in ['flipset.exe', 'PATH', 'LICENSE.txt', 'https://flipset.example/']:
        check(words in readme, f'README.txt does not mention {words}')
    check('cmake --' not in readme and 'dpkg' not in readme, 'README.txt has Linux commands')
    licence = crlf_text(open(os.path.join(root, 'LICENSE.txt'), 'rb').read(), 'LICENSE.txt')
    check(licence == open(os.path.join(source, 'LICENSE'), encoding='utf-8').read(),
          'LICENSE.txt is not LICENSE')

    found = resources(os.path.join(root, 'flipset.exe'))
    manifest = found.get((24, 1), b'').decode('utf-8', 'replace')
    check('<longPathAware' in manifest and '>true</longPathAware>' in manifest,
          'the manifest does not declare longPathAware')
    check('{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' in manifest,
          'the manifest does not name Windows 10 and 11 as supported')
    info = found.get((16, 1), b'')
    check(bool(info), 'flipset.exe has no version resource')
    if info:
        fixed = info.find(struct.pack('<I', 0xFEEF04BD))
        ms, ls = struct.unpack_from('<II', info, fixed + 8)
        numbers = '.'.join(str(n) for n in (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF))
        check(numbers == f'{version}.0', f'the version resource says {numbers}')
        for key in ['FileVersion', 'ProductVersion']:
            entry = (key + '\0').encode('utf-16-le')
            at = info.find(entry)
            check(at >= 0, f'the version resource has no {key}')
            value_at = at + len(entry) + (at + len(entry)) % 4  # values start on 4 bytes
            value = info[value_at:].decode('utf-16-le', 'replace').split('\0')[0]
            check(value == version, f'{key} is "{value}"')

    # C programs built with the ZIP's library exactly as README.txt says: its gcc
    # line, run in the ZIP's folder, and its CMake project. Only the compiler's
    # name is the cross compiler's; the CMake toolchain names nothing else, so
    # that nothing but the ZIP's own files makes the program start.
    lines = readme.split('\n')
    [gcc_line] = [line.strip() for line in lines if line.startswith('  gcc ')]
    start = lines.index('  cmake_minimum_required(VERSION 3.25)')
    end = lines.index('', start)
    cmake_project = '\n'.join(line[2:] for line in lines[start:end]) + '\n'
    consumer_c = os.path.join(source, 'tests', 'consumer', 'consumer.c')
    shutil.copy(consumer_c, os.path.join(root, 'prog.c'))
    subprocess.run([compiler] + shlex.split(gcc_line)[1:], cwd=root, check=True)
    project = os.path.join(work, 'project')
    os.mkdir(project)
    shutil.copy(consumer_c, os.path.join(project, 'prog.c'))
    with open(os.path.join(project, 'CMakeLists.txt'), 'w') as f:
        f.write(cmake_project)
    toolchain = os.path.join(work, 'mingw.cmake')
    with open(toolchain, 'w') as f:
        f.write(f'set(CMAKE_SYSTEM_NAME Windows)\nset(CMAKE_C_COMPILER {compiler})\n')
    subprocess.run(['cmake', '-S', project, '-B', os.path.join(project, 'build'),
                    f'-DCMAKE_TOOLCHAIN_FILE={toolchain}', f'-DCMAKE_PREFIX_PATH={root}',
                    '-DCMAKE_BUILD_TYPE=Release'], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(['cmake', '--build', os.path.join(project, 'build')], check=True,
                   stdout=subprocess.DEVNULL)
    env = dict(os.environ, WINEPREFIX=os.path.join(build, 'wine-prefix'), WINEDEBUG='-all',
               LC_ALL='C.UTF-8')
    for how, exe in [('the gcc line', os.path.join(root, 'prog.exe')),
                     ('the CMake project', os.path.join(project, 'build', 'prog.exe'))]:
        image = open(exe, 'rb').read()
        needed = [dll.decode() for dll in mingw_dlls if dll in image]
        check(not needed, f'the program built by {how} needs {needed}')
        out = os.path.join(work, 'out-' + how.split()[-1])
        os.mkdir(out)
        run = subprocess.run([wine, exe, os.path.join(source, 'examples', 'bounce.gif'), out],
                             env=env, capture_output=True)
        # Standard output in binary mode: the bytes the program wrote, no CR added.
        check(run.returncode == 0 and run.stdout == f'flipset {version}:\nno errors\n'.encode(),
              f'the program built by {how} ended with {run.returncode} and printed '
              f'{run.stdout!r} {run.stderr[-500:]!r}')
finally:
    shutil.rmtree(work)

for failure in failures:
    print('FAIL:', failure)
if failures:
    sys.exit(1)
print(f'flipset-{version}-windows-x86_64.zip: contents, CR LF texts, manifest, version '
      f'resource {version}.0, and C programs built by its README.txt run with nothing beside them')
