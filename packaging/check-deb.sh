#!/usr/bin/env bash
# Builds the Debian package, installs it, runs the installed flipset on the
# bundled example, checks the installed man page, licence and library (a C
# program built against it through CMake and pkg-config, shared and static,
# reports the package's version), and removes the package.
# Run as root (dpkg -i).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

cmake --preset default >/dev/null
cmake --build --preset default
(cd build && rm -f flipset_*.deb && cpack -G DEB)
deb=$(ls build/flipset_*.deb)
dpkg -i "$deb"
trap 'dpkg -r flipset >/dev/null' EXIT

work=$(mktemp -d)
cd "$work"
[ "$(command -v flipset)" = /usr/bin/flipset ]
[ "$(flipset "$top/examples/bounce.gif")" = $'\nno errors' ]
cp "$top/examples/bounce-edited.ctr" .
[ "$(flipset bounce-edited.ctr bounce-edited.gif)" = $'\nno errors' ]
cmp bounce-edited.gif "$top/examples/bounce-edited.gif"
# The library comes along, for other programs to build against.
for file in /usr/include/flipset.h /usr/lib/libflipset.a /usr/lib/libflipset.so.1 \
            /usr/lib/cmake/flipset/flipsetConfig.cmake /usr/lib/pkgconfig/flipset.pc \
            /usr/share/doc/flipset/copyright; do
  [ -f "$file" ] || { echo "missing from the package: $file"; exit 1; }
done
# The loader finds the shared library by its soname, with no path given.
ldconfig -p | grep -q 'libflipset\.so\.1 ' || { echo "ldconfig does not know libflipset.so.1"; exit 1; }
grep -q '^License: Expat$' /usr/share/doc/flipset/copyright
version=$(dpkg-deb -f "$top/$deb" Version)
sh "$top/tests/consumer/run.sh" --installed /usr "$top/examples/bounce.gif" "$version"
page=/usr/share/man/man1/flipset.1.gz
[ -f "$page" ]
warnings=$(zcat "$page" | groff -ww -z -man 2>&1)
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }
if command -v man >/dev/null; then
  [ "$(man -w flipset)" = "$page" ]
fi
cd "$top"
rm -rf "$work"
echo "package $deb installs, runs the example, has its man page and licence, and C programs link its library"
