#!/usr/bin/python3
"""Runs the code blocks of flipset's documentation, so that what it tells a
user to type works as it says.

    run_docs.py SOURCE_DIR BUILD_DIR [DOCUMENT ...]

Each document (the README, doc/*.md, the npm and Python packages' READMEs and
the man page) runs in a folder of its own under BUILD_DIR/docs-test, laid out
as the source tree (`build/flipset` is the built tool, `examples/` the
examples), with the library installed into a prefix there: `flipset` is on
PATH and `pkg-config flipset` finds it. Blocks run in order, and a `cd` in one
block holds for the next, as in a reader's shell.

What a fence holds says what is done with it:
  ```sh      run with bash -e; its standard output is kept for a `prints` block
  ```c       compiled with gcc -Wall -Werror against the installed library
  ```python  checked with mypy --strict, then run with the package installed
  ```ts/js   checked with tsc --strict against the npm package's types
  ```cmake   written where a `file` line says
  others     shown only, unless a line before them says otherwise
A comment just above a fence (`<!-- doc-test: ... -->` in Markdown,
`.\\" doc-test: ...` in the man page) says more, one instruction per comment:
  skip: REASON         the block is not run, and the report says why
  file NAME            the block is written to NAME (the current folder's)
  prints               the block is what the block before printed, exactly
  same-as NAME         the block is what the file NAME holds, exactly
  status N             the block ends with exit status N (sh; 0 otherwise)
  given NAME=PATH      copy the source tree's PATH (a file or a folder, links
                       followed) to NAME before the block
  args ARG ...         run the C program with these arguments; {gif} stands
                       for a GIF, and the program is also run with {gif} a
                       file that is no GIF and a GIF cut inside its header:
                       those runs must fail with status 1 and a report on
                       standard error, never with a signal
  delays-grow A B      after the block: each frame of GIF B lasts longer than
                       the same frame of GIF A (decoded by Pillow)
  loop FILE N|once     after the block: FILE's looping extension counts N
                       repetitions, or FILE has none (decoded by Pillow)
A tool the checks need that is missing (tsc, mypy, Pillow, the Python package,
Node.js's types) makes those checks skip, each named with its reason; the test
then still fails on anything it could check.
"""
import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE, BUILD = sys.argv[1], sys.argv[2]

# Blocks known to fail for a fault outside the documentation, each with its
# reason, named by their document and the SHA-256 of their exact text (first
# 12 digits): once the block changes, it is run again.
KNOWN_FAILURES = {}
PYTHON = '/usr/bin/python3'
RUNNABLE = {'sh', 'bash', 'shell', 'c', 'python', 'ts', 'typescript', 'js', 'javascript'}
failures = []
skips = []
passes = 0


def fail(where, message):
    failures.append(f'{where}: {message}')
    print(f'FAIL {where}: {message}', flush=True)


def skip(where, reason):
    skips.append(f'{where}: {reason}')
    print(f'skip {where}: {reason}', flush=True)


def passed(where, what):
    global passes
    passes += 1
    print(f'ok   {where}: {what}', flush=True)


class Block:
    def __init__(self, lang, text, line, directives):
        self.lang, self.text, self.line, self.directives = lang, text, line, directives

    def get(self, name):
        return [value for key, value in self.directives if key == name]


def parse_directive(text):
    key, _, value = text.strip().partition(' ')
    key = key.rstrip(':')
    return key, value.strip()


def markdown_blocks(path):
    lines = open(path, encoding='utf-8').read().split('\n')
    blocks, pending, i = [], [], 0
    while i < len(lines):
        line = lines[i]
        comment = re.match(r'\s*<!--\s*doc-test:(.*?)-->\s*$', line)
        fence = re.match(r'( *)(```+)\s*([\w+-]*)\s*$', line)
        if comment:
            pending.append(parse_directive(comment.group(1)))
        elif fence:
            indent, ticks, lang = fence.group(1), fence.group(2), fence.group(3).lower()
            body, start = [], i + 1
            i += 1
            while i < len(lines) and not re.match(r' *' + ticks + r'\s*$', lines[i]):
                body.append(lines[i][len(indent):] if lines[i].startswith(indent) else lines[i])
                i += 1
            blocks.append(Block(lang, '\n'.join(body) + '\n', start, pending))
            pending = []
        elif line.strip():
            pending = []
        i += 1
    return blocks


def roff_text(line):
    for escape, char in ((r'\-', '-'), (r'\(aq', "'"), (r'\(dq', '"'), (r'\e', '\\'),
                         (r'\&', ''), (r'\(en', '–')):
        line = line.replace(escape, char)
    return line


def man_blocks(path):
    """The .nf ... .fi blocks of the man page; a `.\\" doc-test: sh` makes one
    a shell block, as roff has no languages."""
    lines = open(path, encoding='utf-8').read().split('\n')
    blocks, pending, i = [], [], 0
    while i < len(lines):
        line = lines[i]
        comment = re.match(r'\.\\"\s*doc-test:(.*)$', line)
        if comment:
            pending.append(parse_directive(comment.group(1)))
        elif line.strip() == '.nf':
            body, start = [], i + 1
            i += 1
            while i < len(lines) and lines[i].strip() != '.fi':
                body.append(roff_text(lines[i]))
                i += 1
            langs = [value for key, value in pending if key == 'lang']
            blocks.append(Block(langs[0] if langs else '', '\n'.join(body) + '\n', start,
                                [d for d in pending if d[0] != 'lang']))
            pending = []
        elif line.strip() not in ('.RS', '.PP', '.RE') and not line.startswith('.\\"'):
            pending = []
        i += 1
    return blocks


def run(command, cwd, env, timeout=300, stdin=None):
    return subprocess.run(command, cwd=cwd, env=env, capture_output=True, timeout=timeout,
                          stdin=subprocess.DEVNULL if stdin is None else stdin)


def show(result):
    out = (result.stdout or b'').decode(errors='replace')[-2000:]
    err = (result.stderr or b'').decode(errors='replace')[-2000:]
    return f'status {result.returncode}\n--- stdout\n{out}--- stderr\n{err}'


class Setup:
    """What every document's folder gets: the installed library and tool."""

    def __init__(self):
        self.work = os.path.join(BUILD, 'docs-test')
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.prefix = os.path.join(self.work, 'prefix')
        result = run(['cmake', '--install', BUILD, '--prefix', self.prefix], SOURCE, None)
        if result.returncode != 0:
            sys.exit('cannot install the build into a prefix:\n' + show(result))
        pcs = glob.glob(os.path.join(self.prefix, 'lib*', '**', 'flipset.pc'), recursive=True)
        if not pcs:
            sys.exit(f'no flipset.pc under {self.prefix}')
        libdir = os.path.dirname(os.path.dirname(pcs[0]))
        self.env = dict(os.environ)
        self.env.update(
            PATH=os.path.join(self.prefix, 'bin') + os.pathsep + os.environ.get('PATH', ''),
            PKG_CONFIG_PATH=os.path.dirname(pcs[0]),
            # What ldconfig does for /usr/local/lib after an install there.
            LD_LIBRARY_PATH=libdir,
            CMAKE_PREFIX_PATH=self.prefix,
            PYTHONDONTWRITEBYTECODE='1',
            LC_ALL='C.UTF-8')
        self.env.pop('MAKEFLAGS', None)
        self.tool = os.path.join(BUILD, 'flipset')
        self.python = self.find_python()
        self.mypy = run([PYTHON, '-m', 'mypy', '--version'], SOURCE, None).returncode == 0
        self.tsc = shutil.which('tsc')
        self.node_types = self.find_node_types()
        self.pillow = run([PYTHON, '-c', 'import PIL'], SOURCE, None).returncode == 0
        package = os.path.join(BUILD, 'wasm', 'package')
        self.npm_package = package if os.path.exists(os.path.join(package, 'cli.mjs')) else None

    def find_python(self):
        """The venv the test python_package installs the package into."""
        python = os.path.join(BUILD, 'python', 'venv', 'bin', 'python')
        if os.path.exists(python) and run([python, '-c', 'import flipset'], self.work,
                                          None).returncode == 0:
            return python
        return None

    def find_node_types(self):
        # Debian packages no types of Node.js's own modules: the build installs
        # them from tests/docs/package-lock.json when npm is there.
        own = os.path.join(BUILD, 'docs-types', 'node_modules', '@types')
        if os.path.exists(os.path.join(own, 'node', 'package.json')):
            return own
        for found in glob.glob(os.path.join(BUILD, '**', 'node_modules', '@types', 'node',
                                            'package.json'), recursive=True):
            return os.path.dirname(os.path.dirname(found))
        return None

    def folder(self, name):
        root = os.path.join(self.work, name)
        os.makedirs(os.path.join(root, 'build'))
        os.symlink(self.tool, os.path.join(root, 'build', 'flipset'))
        shutil.copytree(os.path.join(SOURCE, 'examples'), os.path.join(root, 'examples'))
        # The animation of the reader's own that the pages call anim.gif.
        shutil.copyfile(os.path.join(SOURCE, 'examples', 'bounce.gif'),
                        os.path.join(root, 'anim.gif'))
        # `npx flipset` finds the package built by the preset wasm, never the registry's.
        if self.npm_package:
            os.makedirs(os.path.join(root, 'node_modules', '.bin'))
            os.symlink(self.npm_package, os.path.join(root, 'node_modules', 'flipset'))
            os.symlink(os.path.join('..', 'flipset', 'cli.mjs'),
                       os.path.join(root, 'node_modules', '.bin', 'flipset'))
        return root


def failing_inputs(folder):
    """A file that is no GIF, and a GIF cut inside its screen's colours."""
    not_gif = os.path.join(folder, 'not-a-gif.txt')
    with open(not_gif, 'w') as out:
        out.write('This is a text file, not a picture.\n')
    cut = os.path.join(folder, 'cut.gif')
    with open(os.path.join(SOURCE, 'examples', 'bounce.gif'), 'rb') as gif:
        data = gif.read(20)
    with open(cut, 'wb') as out:
        out.write(data)
    return [('a file that is no GIF', not_gif), ('a GIF cut inside its header', cut)]


class Document:
    def __init__(self, setup, path):
        self.setup, self.path = setup, path
        self.name = os.path.relpath(path, SOURCE)
        self.root = setup.folder(self.name.replace('/', '_'))
        self.cwd = self.root
        self.last_output = None
        self.skipped_last = False
        self.blocks = man_blocks(path) if path.endswith('.1') else markdown_blocks(path)

    def where(self, block):
        return f'{self.name}:{block.line}'

    def run_all(self):
        for block in self.blocks:
            where = self.where(block)
            digest = hashlib.sha256(block.text.encode()).hexdigest()[:12]
            known = KNOWN_FAILURES.get((self.name, digest))
            reasons = block.get('skip') or ([f'known failure {digest}: {known}'] if known else [])
            if reasons:
                skip(where, f'```{block.lang or "text"} block not run: {reasons[0]}')
                self.last_output = None
                continue
            for given in block.get('given'):
                name, _, source = given.partition('=')
                source, target = os.path.join(SOURCE, source), os.path.join(self.cwd, name)
                if os.path.isdir(source):
                    shutil.copytree(source, target, symlinks=False)
                else:
                    shutil.copyfile(source, target)
            if block.get('file'):
                target = os.path.join(self.cwd, block.get('file')[0])
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, 'w', encoding='utf-8') as out:
                    out.write(block.text)
                if block.lang != 'c':
                    continue
            if block.get('prints'):
                self.check_prints(block, where)
                continue
            if block.get('same-as'):
                self.check_same(block, where, block.get('same-as')[0])
                continue
            lang = block.lang
            self.skipped_last = False
            if lang in ('sh', 'bash', 'shell'):
                ran = self.run_shell(block, where)
            elif lang == 'c':
                ran = self.run_c(block, where)
            elif lang == 'python':
                ran = self.run_python(block, where)
            elif lang in ('ts', 'typescript', 'js', 'javascript'):
                ran = self.check_typescript(block, where)
            else:
                continue
            if ran is False:
                # Skipped for a missing tool: what it makes and prints is not there.
                self.skipped_last = True
                self.last_output = None
                continue
            self.after(block, where)

    def check_prints(self, block, where):
        if self.last_output is None and self.skipped_last:
            skip(where, 'output not compared: the block before was not run')
        elif self.last_output is None:
            fail(where, 'a `prints` block follows no block that ran')
        elif self.last_output != block.text:
            fail(where, 'the block before printed\n' + self.last_output +
                 '--- but the document says\n' + block.text)
        else:
            passed(where, 'printed what the document says')

    def check_same(self, block, where, name):
        try:
            with open(os.path.join(self.cwd, name), encoding='utf-8', newline='') as file:
                held = file.read()
        except OSError as error:
            fail(where, f'the block stands for {name}, which cannot be read: {error}')
            return
        if held != block.text:
            fail(where, f'{name} holds\n{held}--- but the document shows\n{block.text}')
        else:
            passed(where, f'the block is what {name} holds')

    def run_shell(self, block, where):
        if re.search(r'\bnpx flipset\b', block.text) and not self.setup.npm_package:
            skip(where, 'shell block not run: it runs the npm package, which is not built '
                 '(the preset wasm builds BUILD/wasm/package)')
            return False
        cwd_file = os.path.join(self.root, '.cwd')
        script = f'set -e\ncd {sh_quote(self.cwd)}\n{block.text}\npwd > {sh_quote(cwd_file)}\n'
        result = run(['bash', '-c', script], self.root, self.setup.env)
        expected = int((block.get('status') or ['0'])[0])
        self.last_output = result.stdout.decode(errors='replace')
        if result.returncode != expected:
            fail(where, f'shell block ended with {result.returncode}, not {expected}\n'
                 + block.text + show(result))
            return
        if expected == 0:
            with open(cwd_file) as saved:
                self.cwd = saved.read().strip()
        passed(where, 'shell block ran')

    def run_c(self, block, where):
        first = re.match(r'/\*\s*([\w-]+)\.c\b', block.text)
        name = block.get('file')[0][:-2] if block.get('file') else (
            first.group(1) if first else f'block{block.line}')
        source = os.path.join(self.cwd, name + '.c')
        if not block.get('file'):
            with open(source, 'w', encoding='utf-8') as out:
                out.write(block.text)
        flags = run(['pkg-config', '--cflags', '--libs', 'flipset'], self.cwd,
                    self.setup.env).stdout.decode().split()
        result = run(['gcc', '-std=c11', '-Wall', '-Wextra', '-Werror', '-o', name, source]
                     + flags, self.cwd, self.setup.env)
        if result.returncode != 0:
            fail(where, f'{name}.c does not compile with gcc -Wall -Wextra -Werror\n'
                 + show(result))
            return
        passed(where, f'{name}.c compiles with gcc -Wall -Wextra -Werror')
        self.last_output = None
        for args in block.get('args'):
            words = args.split()
            cases = [('the example', os.path.join(self.root, 'examples', 'bounce.gif'), 0)]
            if '{gif}' in words:
                cases += [(what, path, 1) for what, path in failing_inputs(self.cwd)]
            for what, gif, expected in cases:
                argv = [os.path.join(self.cwd, name)] + [w.replace('{gif}', gif) for w in words]
                result = run(argv, self.cwd, self.setup.env)
                shown = ' '.join(os.path.relpath(a, self.cwd) if a.startswith('/') else a
                                 for a in argv)
                if result.returncode < 0:
                    fail(where, f'{shown} ({what}) died of signal {-result.returncode}\n'
                         + show(result))
                elif result.returncode != expected:
                    fail(where, f'{shown} ({what}) ended with {result.returncode}, '
                         f'not {expected}\n' + show(result))
                elif expected != 0 and b'error in line' not in result.stderr:
                    fail(where, f'{shown} ({what}) failed without a report\n' + show(result))
                else:
                    passed(where, f'{shown} ({what}) ends with {expected}')
                if expected == 0:
                    self.last_output = result.stdout.decode(errors='replace')

    def run_python(self, block, where):
        source = os.path.join(self.cwd, f'block{block.line}.py')
        with open(source, 'w', encoding='utf-8') as out:
            out.write(block.text)
        # A document that installs the package into .venv, as its reader would,
        # runs its blocks there; others use the test python_package's venv.
        own = os.path.join(self.cwd, '.venv', 'bin', 'python')
        python = own if os.path.exists(own) else self.setup.python
        if not python:
            skip(where, 'Python block not checked: the package is not installed in '
                 'BUILD/python/venv (the test python_package installs it)')
            return False
        if self.setup.mypy:
            result = run([PYTHON, '-m', 'mypy', '--strict', '--no-incremental',
                          '--cache-dir', os.devnull, '--python-executable', python,
                          source], self.cwd, self.setup.env)
            if result.returncode != 0:
                fail(where, 'mypy --strict refuses the block\n' + show(result))
            else:
                passed(where, 'mypy --strict finds nothing')
        else:
            skip(where, 'mypy --strict not run: python3-mypy is not installed')
        result = run([python, source], self.cwd, self.setup.env)
        self.last_output = result.stdout.decode(errors='replace')
        if result.returncode != 0:
            fail(where, 'the Python block failed\n' + show(result))
        else:
            passed(where, 'the Python block ran')
        os.unlink(source)

    def check_typescript(self, block, where):
        if not self.setup.tsc:
            skip(where, 'TypeScript block not checked: tsc is missing (Debian: node-typescript)')
            return False
        uses_node = re.search(r"from\s+'node:|require\('node:", block.text)
        if uses_node and not self.setup.node_types:
            skip(where, "tsc --strict not run: the block imports Node.js's modules, whose "
                 'types (@types/node) Debian does not package and npm did not install into BUILD/docs-types')
            return False
        project = os.path.join(self.setup.work, 'ts', f'{self.name.replace("/", "_")}_{block.line}')
        package = os.path.join(project, 'node_modules', 'flipset')
        os.makedirs(package)
        for file in glob.glob(os.path.join(SOURCE, 'web', 'package', '*.d.*ts')):
            shutil.copy(file, package)
        for file in ('flipset.mjs', 'flipset.cjs', 'worker.mjs'):
            if os.path.exists(os.path.join(SOURCE, 'web', 'package', file)):
                shutil.copy(os.path.join(SOURCE, 'web', 'package', file), package)
        write(os.path.join(package, 'package.json'), PACKAGE_JSON)
        if self.setup.node_types:
            os.symlink(self.setup.node_types, os.path.join(project, 'node_modules', '@types'))
        write(os.path.join(project, 'package.json'), '{"type": "module"}\n')
        write(os.path.join(project, 'block.mts'), block.text)
        result = run([self.setup.tsc, '--strict', '--noEmit', '--target', 'es2022',
                      '--module', 'nodenext', '--moduleResolution', 'nodenext',
                      '--lib', 'es2022,dom', 'block.mts'], project, self.setup.env)
        if result.returncode != 0:
            fail(where, 'tsc --strict refuses the block\n' + block.text + show(result))
        else:
            passed(where, 'tsc --strict finds nothing')

    def after(self, block, where):
        for check in block.get('delays-grow'):
            self.check_delays(check, where)
        for check in block.get('loop'):
            self.check_loop(check, where)

    def pillow(self, where, what):
        if not self.setup.pillow:
            skip(where, f'{what} not checked: Pillow is missing (python3-pil)')
        return self.setup.pillow

    def decode(self, path, script):
        result = run([PYTHON, '-c', script, os.path.join(self.cwd, path)], self.cwd, None)
        if result.returncode != 0:
            raise RuntimeError(show(result))
        return result.stdout.decode()

    def check_delays(self, check, where):
        if not self.pillow(where, 'delays'):
            return
        before, after = check.split()
        script = ('import sys, PIL.Image, PIL.ImageSequence\n'
                  'im = PIL.Image.open(sys.argv[1])\n'
                  'print(*[f.info.get("duration", 0) for f in PIL.ImageSequence.Iterator(im)])')
        old = [int(x) for x in self.decode(before, script).split()]
        new = [int(x) for x in self.decode(after, script).split()]
        if len(old) != len(new) or not all(n > o for o, n in zip(old, new)):
            fail(where, f'{after} is not slower in every frame than {before}: {old} -> {new}')
        else:
            passed(where, f'Pillow: each of the {len(new)} frames lasts longer ({old} -> {new})')

    def check_loop(self, check, where):
        if not self.pillow(where, 'the loop count'):
            return
        path, count = check.split()
        script = ('import sys, PIL.Image\n'
                  'print(PIL.Image.open(sys.argv[1]).info.get("loop", "once"))')
        found = self.decode(path, script).strip()
        if found != count:
            fail(where, f'{path} loops {found}, not {count}')
        else:
            passed(where, f'Pillow: {path} has loop count {count}')


PACKAGE_JSON = '''{
  "name": "flipset",
  "type": "module",
  "exports": {
    ".": {"import": {"types": "./flipset.d.ts", "default": "./flipset.mjs"},
          "require": {"types": "./flipset.d.cts", "default": "./flipset.cjs"}},
    "./worker.mjs": "./worker.mjs"
  }
}
'''


def write(path, text):
    with open(path, 'w', encoding='utf-8') as out:
        out.write(text)


def sh_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def documents():
    if len(sys.argv) > 3:
        return [os.path.join(SOURCE, name) for name in sys.argv[3:]]
    found = [os.path.join(SOURCE, 'README.md')]
    found += sorted(glob.glob(os.path.join(SOURCE, 'doc', '*.md')))
    for extra in ('web/package/README.md', 'python/README.md', 'doc/flipset.1'):
        if os.path.exists(os.path.join(SOURCE, extra)):
            found.append(os.path.join(SOURCE, extra))
    return found


def check_changelog():
    """The CHANGELOG names every call the shared library exports."""
    header = open(os.path.join(SOURCE, 'include', 'flipset.h'), encoding='utf-8').read()
    declared = set(re.findall(r'^FLIPSET_API [^(]*?\b(flipset_\w+)\(', header, re.M))
    changelog = open(os.path.join(SOURCE, 'CHANGELOG.md'), encoding='utf-8').read()
    missing = sorted(name for name in declared if f'`{name}`' not in changelog)
    if not declared:
        fail('include/flipset.h', 'no FLIPSET_API function found')
    elif missing:
        fail('CHANGELOG.md', 'does not name ' + ', '.join(missing))
    else:
        passed('CHANGELOG.md', f'names all {len(declared)} functions of flipset.h')


def main():
    setup = Setup()
    if len(sys.argv) <= 3:
        check_changelog()
    for path in documents():
        document = Document(setup, path)
        try:
            document.run_all()
        except (subprocess.TimeoutExpired, RuntimeError) as error:
            fail(document.name, f'stopped: {error}')
    print(f'\n{passes} checks passed, {len(skips)} skipped, {len(failures)} failed')
    for line in skips:
        print('  skipped', line)
    for line in failures:
        print('  FAILED', line.split('\n')[0])
    if failures:
        sys.exit(1)
    shutil.rmtree(setup.work, ignore_errors=True)


main()
