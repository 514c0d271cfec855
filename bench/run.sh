#!/usr/bin/env bash
# Builds flipset and runs the benchmark: bench/run.sh [repetitions]
# Needs Debian's python3-pil and time; gifsicle for its rows. Work files (about 500 MB) go to
# build/bench and are kept for the next run. With python3-venv and python3-dev
# it also installs the Python package into a venv there and times it.
set -euo pipefail
cd "$(dirname "$0")/.."
for need in /usr/bin/python3 /usr/bin/time tar; do
  command -v "$need" >/dev/null || { echo "missing: $need (apt-get install python3-pil time)"; exit 1; }
done
command -v gifsicle >/dev/null || echo "no gifsicle rows: gifsicle is missing (apt-get install gifsicle)"
/usr/bin/python3 -c 'import PIL' 2>/dev/null || { echo "missing: python3-pil"; exit 1; }
cmake --preset default >/dev/null
cmake --build --preset default --target flipset flipset_bench_c_api >/dev/null
python=""
if /usr/bin/python3 -c 'import ensurepip' 2>/dev/null; then
  /usr/bin/python3 -m venv --system-site-packages build/bench/venv
  build/bench/venv/bin/pip install -q --disable-pip-version-check --no-index ./python
  python=build/bench/venv/bin/python
else
  echo "no Python rows: python3-venv is missing"
fi
exec /usr/bin/python3 bench/run.py build/flipset build/bench "${1:-5}" $python
