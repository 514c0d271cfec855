#!/usr/bin/env bash
# A long run of one fuzz target under `nice -n 19`, then its corpus merged
# and minimised back into fuzz/corpus/TARGET (the inputs that add coverage,
# smallest first), ready to commit.
#   fuzz/long.sh TARGET [executions] [seconds]
# Stops at the number of executions (10^7 by default) or after the seconds
# (none by default), whichever comes first. Fails on any finding, which is
# left in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
target=$1
runs=${2:-10000000}
seconds=${3:-0}
case $target in
  reader|assemble_control|parse) dict=fuzz/control.dict ;;
  assemble_memory|assemble_roundtrip) dict=fuzz/parts.dict ;;
  format|edits) dict= ;;
  *) dict=fuzz/gif.dict ;;
esac

# The file targets spend most of their time creating, renaming and removing
# files: in memory (/dev/shm) they run two to five times as fast as on a
# disk. Their folder goes when the run ends.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  TMPDIR=$(mktemp -d /dev/shm/flipset-long-XXXXXX)
  export TMPDIR
  trap 'rm -rf "$TMPDIR"' EXIT
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "fuzz_$target"
work=$top/build-fuzz/corpus/$target
mkdir -p "$work" build-fuzz/artifacts
# The time limit is on the clock: at nice 19 on a busy machine a run of a few
# milliseconds can wait seconds for a core, so the limit is generous.
# -reload=0: one process per corpus has nothing to gain from looking through
# its folder every second, and the folder grows by thousands of inputs.
nice -n 19 build-fuzz/fuzz/fuzz_$target -runs="$runs" -max_total_time="$seconds" -timeout=60 -reload=0 \
  -rss_limit_mb=2048 -max_len=8192 ${dict:+-dict="$top/$dict"} -print_final_stats=1 \
  -artifact_prefix="$top/build-fuzz/artifacts/$target-" "$work" "$top/fuzz/corpus/$target"

# The checked-in corpus becomes the merge of both, minimised.
merged=$top/build-fuzz/merged-$target
rm -rf "$merged"
mkdir -p "$merged"
nice -n 19 build-fuzz/fuzz/fuzz_$target -merge=1 -timeout=60 -rss_limit_mb=2048 -max_len=8192 \
  "$merged" "$top/fuzz/corpus/$target" "$work"
rm -rf "fuzz/corpus/$target"
mv "$merged" "fuzz/corpus/$target"
# The run's own corpus is in the merge. Left, it would only grow: thousands
# of files that the next run reads at its start.
rm -rf "$work"
echo "fuzz/corpus/$target: $(ls "fuzz/corpus/$target" | wc -l) inputs"
