#!/bin/sh
# The shared library has the soname of its major version and exports exactly
# the functions the header declares, nothing of the C++ inside.
#   check-exports.sh LIBRARY HEADER MAJOR
set -eu
library=$1
header=$2
major=$3
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libflipset.so.$major" ] || { echo "soname: '$soname'"; exit 1; }
exported=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
declared=$(sed -n 's/^FLIPSET_API .*[ *]\(flipset_[a-z_]*\)(.*/\1/p' "$header" | sort)
[ -n "$declared" ] || { echo "no FLIPSET_API functions found in $header"; exit 1; }
if [ "$exported" != "$declared" ]; then
  echo "exported:"; echo "$exported"; echo "declared in $header:"; echo "$declared"
  exit 1
fi
echo "$soname exports:" $exported
