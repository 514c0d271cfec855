#!/bin/sh
# Installs the built library into a temporary prefix (or takes one installed
# already, as the Debian package installs it), then builds a small C program
# against it four ways: through CMake (a project of C alone) and
# through pkg-config, each with the shared and with the static library. Each
# program splits a GIF and assembles it again, and says which version of the
# library it ran.
#   run.sh BUILD_DIR INPUT.gif VERSION [FLAGS]
#   run.sh --installed PREFIX INPUT.gif VERSION [FLAGS]
# FLAGS go to the compiler and linker of every build (a sanitized library
# needs the sanitizers in the program).
set -eu
installed=
if [ "$1" = --installed ]; then
  installed=$2
  shift
fi
build=$1
input=$2
version=$3
flags=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -n "$installed" ]; then
  prefix=$installed
else
  prefix=$work/prefix
  cmake --install "$build" --prefix "$prefix" >/dev/null
fi
pc=$(find "$prefix/lib" "$prefix/share" -name flipset.pc -path '*/pkgconfig/*' | head -n 1)
[ -n "$pc" ] || { echo "no flipset.pc under $prefix"; exit 1; }
export PKG_CONFIG_PATH="$(dirname "$pc")"
libdir=$(pkg-config --variable=libdir flipset)

# Whether the program needs libflipset.so at run time tells which library it took.
check_linked() { # program shared|static
  needs=$(readelf -d "$1" | grep -c 'NEEDED.*libflipset\.so\.' || true)
  case $2 in
    shared) [ "$needs" = 1 ] || { echo "$1 does not load libflipset.so"; exit 1; } ;;
    static) [ "$needs" = 0 ] || { echo "$1 loads libflipset.so, not the static library"; exit 1; } ;;
  esac
}

# Runs a program on the GIF in a folder of its own and checks what it prints.
run_consumer() { # name program
  mkdir "$work/$1"
  out=$(LD_LIBRARY_PATH="$libdir" "$2" "$input" "$work/$1")
  [ "$out" = "flipset $version:
no errors" ] || { echo "$1 printed: $out"; exit 1; }
  cmp "$work/$1/again.gif" "$work/cmake-shared/again.gif"
}

for kind in shared static; do
  static=OFF
  [ "$kind" = static ] && static=ON
  cmake -S "$here" -B "$work/cmake-$kind-build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCONSUMER_STATIC=$static -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
  cmake --build "$work/cmake-$kind-build" >/dev/null
  check_linked "$work/cmake-$kind-build/consumer" $kind
  run_consumer cmake-$kind "$work/cmake-$kind-build/consumer"
done

# shellcheck disable=SC2046
cc $flags -o "$work/pc-shared" "$here/consumer.c" $(pkg-config --cflags --libs flipset)
check_linked "$work/pc-shared" shared
run_consumer pkg-config-shared "$work/pc-shared"
# Static: the library and what --static adds to it, with the C library shared.
# shellcheck disable=SC2046
cc $flags -o "$work/pc-static" "$here/consumer.c" $(pkg-config --cflags flipset) \
  -Wl,-Bstatic $(pkg-config --static --libs flipset) -Wl,-Bdynamic
check_linked "$work/pc-static" static
run_consumer pkg-config-static "$work/pc-static"

echo "CMake (C alone) and pkg-config, shared and static: all four split and assembled $(basename "$input") alike"
