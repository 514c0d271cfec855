#!/bin/sh
# Installs the built library into a temporary prefix, then builds a small C
# program against it through CMake and through pkg-config, and runs both on a
# GIF: each splits it and assembles it again.
#   run.sh BUILD_DIR INPUT.gif [FLAGS]
# FLAGS go to the compiler and linker of both builds (a sanitized library
# needs the sanitizers in the program).
set -eu
build=$1
input=$2
flags=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null

cmake -S "$here" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
mkdir "$work/by-cmake"
"$work/cmake-build/consumer" "$input" "$work/by-cmake"

export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
# shellcheck disable=SC2046
cc $flags -o "$work/by-pkg-config-consumer" "$here/consumer.c" $(pkg-config --cflags --libs flipset)
mkdir "$work/by-pkg-config"
"$work/by-pkg-config-consumer" "$input" "$work/by-pkg-config"

cmp "$work/by-cmake/again.gif" "$work/by-pkg-config/again.gif"
echo "both builds split and assembled $(basename "$input") alike"
