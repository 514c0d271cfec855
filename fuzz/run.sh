#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a while on its seeds.
#   fuzz/run.sh [seconds per target] [target ...]
# Targets: split_memory assemble_memory parse format edits (in memory, fast:
# one call, or one kind of call, a run), split_roundtrip assemble_roundtrip
# edits_assemble (in memory, each call against others), reader
# assemble_control assemble_gifs split memory (on files); all by default.
# Fails on any crash, hang, leak or sanitizer report; the input that caused it
# is left in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
# Absolute paths: the targets work in a folder of their own.
top=$PWD
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] ||
  targets=(split_memory assemble_memory parse format edits split_roundtrip assemble_roundtrip edits_assemble
           reader assemble_control assemble_gifs split memory)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

mkdir -p build-fuzz/artifacts
for target in "${targets[@]}"; do
  case $target in
    reader|assemble_control|parse) dict=fuzz/control.dict ;;
    assemble_memory|assemble_roundtrip) dict=fuzz/parts.dict ;;
    format|edits) dict= ;;
    *) dict=fuzz/gif.dict ;;
  esac
  # New inputs go to a corpus of the build's own; the seeds stay as checked in.
  work=$top/build-fuzz/corpus/$target
  mkdir -p "$work"
  echo "== fuzz_$target for ${seconds}s"
  build-fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 ${dict:+-dict="$top/$dict"} -print_final_stats=1 \
    -artifact_prefix="$top/build-fuzz/artifacts/$target-" "$work" "$top/fuzz/corpus/$target"
done
