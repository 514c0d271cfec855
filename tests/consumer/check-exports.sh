#!/bin/sh
# The shared library has the soname of its major version and exports exactly
# the functions the header declares, each under its symbol version
# (FLIPSET_1.0, ...), nothing of the C++ inside; the version script and the
# Debian symbols file say the same (scripts/update-abi.sh writes both).
#   check-exports.sh LIBRARY SOURCE_DIR MAJOR
set -eu
library=$1
source_dir=$2
major=$3
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libflipset.so.$major" ] || { echo "soname: '$soname'"; exit 1; }
sh "$source_dir/scripts/update-abi.sh" --check
# readelf names each dynamic symbol as name@@VERSION (the default version).
exported=$(readelf --dyn-syms --wide "$library" |
  awk '$5 == "GLOBAL" && $7 != "UND" && $7 != "ABS" { sub(/@@/, "@", $8); print $8 }' | sort)
declared=$(sh "$source_dir/scripts/update-abi.sh" --list)
if [ "$exported" != "$declared" ]; then
  echo "exported:"; echo "$exported"; echo "declared in include/flipset.h:"; echo "$declared"
  exit 1
fi
echo "$soname exports:" $exported
