#!/usr/bin/env bash
# Line coverage of src/ by the checked-in corpora: every fuzz target, built
# with clang's coverage, runs each input of its corpus once.
#   fuzz/coverage.sh [corpus folder]      (fuzz/corpus by default)
# Prints llvm-cov's report for src/ and the lines of src/gif/ and
# src/control/ that no input reached; leaves build-coverage/coverage.txt.
# Needs clang, llvm-profdata-14 and llvm-cov-14.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
corpus=$(cd "${1:-fuzz/corpus}" && pwd)
build=$top/build-coverage
targets=(split_memory assemble_memory parse format edits split_roundtrip assemble_roundtrip edits_assemble
         reader assemble_control assemble_gifs split memory)
flags="-fprofile-instr-generate -fcoverage-mapping"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DBUILD_TESTING=OFF -DFLIPSET_FUZZ=ON -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$build" -j 2 --target "${targets[@]/#/fuzz_}" >/dev/null

rm -rf "$build/profiles"
mkdir -p "$build/profiles"
objects=()
for target in "${targets[@]}"; do
  # -runs=0: each input of the corpus once, nothing new. The file targets
  # work in a folder of their own under /tmp.
  LLVM_PROFILE_FILE="$build/profiles/$target-%p.profraw" \
    "$build/fuzz/fuzz_$target" -runs=0 -timeout=10 -rss_limit_mb=2048 \
    "$corpus/$target" >"$build/profiles/$target.log" 2>&1
  objects+=(-object "$build/fuzz/fuzz_$target")
done
llvm-profdata-14 merge -sparse "$build"/profiles/*.profraw -o "$build/coverage.profdata"

report() {
  llvm-cov-14 report "${objects[@]:1}" -instr-profile="$build/coverage.profdata" "$@"
}
{
  echo "== src/ (lines, functions, regions)"
  report "$top/src"
  echo
  echo "== lines of src/gif/ and src/control/ that no input reached"
  llvm-cov-14 show "${objects[@]:1}" -instr-profile="$build/coverage.profdata" \
    -show-line-counts -use-color=false "$top/src/gif" "$top/src/control" |
    awk '/^\/.*:$/ { file = $0 } $2 == "0|" { print file, $0 }'
} | tee "$build/coverage.txt"
