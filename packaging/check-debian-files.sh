#!/bin/sh
# debian/ says what the project says: the newest entry of debian/changelog is
# the version CMakeLists.txt sets, and debian/copyright holds LICENSE's
# copyright holders and text.
#   check-debian-files.sh SOURCE_DIR VERSION
set -eu
source_dir=$1
version=$2
changelog=$(sed -n '1s/^flipset (\([^)]*\)).*/\1/p' "$source_dir/debian/changelog")
[ "$changelog" = "$version" ] ||
  { echo "debian/changelog's newest entry is '$changelog', the project is $version (add an entry: dch -v $version)"; exit 1; }

license=$source_dir/LICENSE
copyright=$source_dir/debian/copyright
holders=$(sed -n 's/^Copyright (c) //p' "$license")
grep -qx "Copyright: $holders" "$copyright" || { echo "debian/copyright does not say 'Copyright: $holders'"; exit 1; }
# The licence's text: LICENSE after its copyright line, against the indented
# paragraph of debian/copyright (" ." stands for an empty line).
expected=$(sed '1,/^Copyright (c)/d' "$license" | sed '/./,$!d')
found=$(sed -n '/^License: Expat$/,/^$/p' "$copyright" | sed '1d;/^$/d;s/^ //;s/^\.$//')
[ "$expected" = "$found" ] || { echo "debian/copyright's licence text is not LICENSE's"; exit 1; }
echo "debian/changelog is at $version; debian/copyright holds LICENSE"
