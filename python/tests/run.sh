#!/bin/sh
# Installs the Python package as a user would (pip install, in a venv under the
# build folder that sees Debian's pytest and Pillow), then runs its tests
# against the native command line.
#   python/tests/run.sh SOURCE_DIR BUILD_DIR FLIPSET_BINARY
set -eu
source_dir=$1 build_dir=$2 binary=$3
python=/usr/bin/python3

skip() {
  echo "SKIPPED: $1 (scripts/test-deps.sh installs it)"
  exit 0
}
[ -x $python ] || skip "Debian's /usr/bin/python3 is missing"
$python -c 'import ensurepip, venv' 2>/dev/null || skip "python3-venv is not installed"
$python -c 'import pytest' 2>/dev/null || skip "python3-pytest is not installed"
$python -c 'import os, sysconfig; assert os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h"))' \
  2>/dev/null || skip "python3-dev is not installed (no Python.h)"

work=$build_dir/python
rm -rf "$work"
mkdir -p "$work"
$python -m venv --system-site-packages "$work/venv"
export PIP_DISABLE_PIP_VERSION_CHECK=1 PYTHONDONTWRITEBYTECODE=1
"$work/venv/bin/pip" install -q --no-index "$source_dir/python"
# From the work folder, so that the installed package is the one imported.
cd "$work"
export FLIPSET_BINARY="$binary" FLIPSET_SOURCE_DIR="$source_dir"
exec "$work/venv/bin/python" -m pytest -p no:cacheprovider -q -rs "$source_dir/python/tests"
