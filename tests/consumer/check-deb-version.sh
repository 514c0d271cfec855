#!/bin/sh
# The Debian package cpack makes from this build carries the project's
# version: in its control file, its file name and its shared library's name.
# (check-deb.sh installs it and checks that flipset_version() agrees.)
#   check-deb-version.sh BUILD_DIR VERSION
set -eu
build=$1
version=$2
for tool in dpkg-deb dpkg-shlibdeps file; do
  command -v $tool >/dev/null || { echo "SKIPPED: $tool is missing (apt-get install dpkg-dev file)"; exit 0; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack -G DEB -B "$work" --config "$build/CPackConfig.cmake" >/dev/null
deb=$(ls "$work"/flipset_*.deb)
[ "$(basename "$deb")" = "flipset_${version}_$(dpkg --print-architecture).deb" ] ||
  { echo "package file: $(basename "$deb")"; exit 1; }
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "Version: $(dpkg-deb -f "$deb" Version)"; exit 1; }
dpkg-deb -c "$deb" | grep -q "/libflipset\.so\.$version\$" || { echo "no libflipset.so.$version in the package"; exit 1; }
echo "$(basename "$deb"): version $version"
