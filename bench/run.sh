#!/usr/bin/env bash
# Builds flipset and runs the benchmark: bench/run.sh [repetitions]
# Needs Debian's python3-pil, gifsicle and time. Work files (about 500 MB) go to
# build/bench and are kept for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
for need in /usr/bin/python3 /usr/bin/time gifsicle tar; do
  command -v "$need" >/dev/null || { echo "missing: $need (apt-get install python3-pil gifsicle time)"; exit 1; }
done
/usr/bin/python3 -c 'import PIL' 2>/dev/null || { echo "missing: python3-pil"; exit 1; }
cmake --preset default >/dev/null
cmake --build --preset default --target flipset flipset_bench_c_api >/dev/null
exec /usr/bin/python3 bench/run.py build/flipset build/bench "${1:-5}"
