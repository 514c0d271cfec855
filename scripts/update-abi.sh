#!/bin/sh
# Keeps the shared library's exports in step with include/flipset.h:
#   packaging/flipset.map        the linker's version script: every function the
#                                header declares with FLIPSET_API, under the symbol
#                                version of the release that first had it
#   debian/libflipset1.symbols   the same list for dpkg-gensymbols, each symbol with
#                                the first version of the package that has it
#
#   scripts/update-abi.sh           rewrites both after the header changed
#   scripts/update-abi.sh --check   says whether both are up to date (the test
#                                   shared_library_exports runs it)
#   scripts/update-abi.sh --list    prints name@VERSION of each export, sorted
#
# A function new in the header joins the version of the project's current
# major.minor (FLIPSET_1.0 for 1.0.x): bump the minor version in CMakeLists.txt
# before adding functions to a released library. Names that a released version
# already exports cannot leave: that needs a new major version and soname.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
header=$top/include/flipset.h
map=$top/packaging/flipset.map
symbols=$top/debian/libflipset1.symbols
mode=${1:-update}

version=$(sed -n 's/^project(flipset VERSION \([0-9]*\.[0-9]*\)\.[0-9]*.*/\1/p' "$top/CMakeLists.txt")
[ -n "$version" ] || { echo "update-abi: no project(flipset VERSION ...) in CMakeLists.txt" >&2; exit 1; }
major=${version%%.*}
current=FLIPSET_$version

# The names the header declares: FLIPSET_API, the return type, the name and its
# opening parenthesis on one line.
declared=$(sed -n 's/^FLIPSET_API .*[ *]\(flipset_[a-z0-9_]*\)(.*/\1/p' "$header" | sort -u)
[ -n "$declared" ] || { echo "update-abi: no FLIPSET_API functions in $header" >&2; exit 1; }

# "NODE name" for each name the map has now, in the map's order of nodes.
existing=""
[ -f "$map" ] && existing=$(awk '
  /^FLIPSET_[0-9.]+ *\{/ { node = $1; sub(/\{.*/, "", node); next }
  node != "" && /^ +flipset_[a-z0-9_]*;/ { name = $1; sub(/;$/, "", name); print node, name }
' "$map")

# Every declared name with its node: its old one if an older release had it,
# else the current one. A released name the header lost is an error.
assigned=$(
  for name in $declared; do
    node=$(printf '%s\n' "$existing" | awk -v n="$name" -v c="$current" '$2 == n && $1 != c { print $1; exit }')
    echo "${node:-$current} $name"
  done
)
lost=$(printf '%s\n' "$existing" | awk -v c="$current" 'NF == 2 && $1 != c { print $2 }' |
       while read -r name; do printf '%s\n' "$declared" | grep -qx "$name" || echo "$name"; done)
if [ -n "$lost" ]; then
  echo "update-abi: released functions are no longer declared in flipset.h:" $lost >&2
  echo "update-abi: removing them breaks libflipset.so.$major; that needs a new major version" >&2
  exit 1
fi
# The nodes in release order, oldest first.
nodes=$(printf '%s\n' "$assigned" | awk '{ print $1 }' | sort -u -V)

if [ "$mode" = --list ]; then
  printf '%s\n' "$assigned" | awk '{ print $2 "@" $1 }' | sort
  exit 0
fi

new_map() {
  echo "/* The shared library's exports, each under the version of the release that"
  echo "   first had it. scripts/update-abi.sh writes this file from include/flipset.h. */"
  previous=""
  for node in $nodes; do
    echo "$node {"
    echo "  global:"
    printf '%s\n' "$assigned" | awk -v n="$node" '$1 == n { print "    " $2 ";" }'
    if [ -z "$previous" ]; then
      echo "  local:"
      echo "    *;"
      echo "};"
    else
      echo "} $previous;"
    fi
    previous=$node
  done
}

new_symbols() {
  echo "# The shared library's symbols, for dpkg-gensymbols: written by"
  echo "# scripts/update-abi.sh from include/flipset.h and packaging/flipset.map."
  echo "libflipset.so.$major libflipset$major #MINVER#"
  echo "* Build-Depends-Package: libflipset-dev"
  # A node's functions came with its release, x.y.0.
  { for node in $nodes; do echo "$node@$node ${node#FLIPSET_}.0"; done
    printf '%s\n' "$assigned" | awk '{ v = $1; sub(/^FLIPSET_/, "", v); print $2 "@" $1, v ".0" }'
  } | LC_ALL=C sort | sed 's/^/ /'
}

case $mode in
  --check)
    stale=""
    new_map | cmp -s - "$map" || stale="$stale packaging/flipset.map"
    new_symbols | cmp -s - "$symbols" || stale="$stale debian/libflipset1.symbols"
    if [ -n "$stale" ]; then
      echo "update-abi: out of step with include/flipset.h:$stale (run scripts/update-abi.sh)" >&2
      exit 1
    fi
    echo "packaging/flipset.map and debian/libflipset1.symbols match include/flipset.h"
    ;;
  update)
    new_map >"$map"
    new_symbols >"$symbols"
    echo "wrote packaging/flipset.map and debian/libflipset1.symbols:" $(printf '%s\n' "$assigned" | wc -l) functions
    ;;
  *)
    echo "usage: scripts/update-abi.sh [--check | --list]" >&2
    exit 2
    ;;
esac
