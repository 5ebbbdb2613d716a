#!/usr/bin/env bash
# Builds the fuzzers with clang (build-fuzz/) and runs each for SECONDS (default 60) on the
# corpus in tests/fixtures/fuzz/NAME/. New inputs collect in build-fuzz/corpus/NAME/, faults
# in build-fuzz/crashes/. With --merge the kept corpus is replaced by the smallest set of
# inputs (kept and new) that covers every edge either reached (the tests replay it).
# Usage: scripts/fuzz.sh [SECONDS] [--merge]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
merge=0
for a in "$@"; do
    case "$a" in
        --merge) merge=1 ;;
        -h|--help) sed -n '2,7s/^# //p' "$0"; exit 0 ;;
        *[!0-9]*|"") echo "fuzz.sh: unknown argument '$a'" >&2; exit 2 ;;
        *) seconds="$a" ;;
    esac
done

scripts/setup.sh
if [ ! -f build-fuzz/CMakeCache.txt ]; then
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DZYTA_BUILD_FUZZERS=ON \
        -DZYTA_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
fuzzers=(cascade_reader_fuzzer archive_fuzzer)
cmake --build build-fuzz --target "${fuzzers[@]}" -- -j"$(nproc)" >/dev/null

mkdir -p build-fuzz/crashes
for f in "${fuzzers[@]}"; do
    name=${f%_fuzzer}
    kept=tests/fixtures/fuzz/$name
    work=build-fuzz/corpus/$name
    mkdir -p "$work"
    dict=()
    if [ -f "tests/fixtures/fuzz/$name.dict" ]; then dict=(-dict="tests/fixtures/fuzz/$name.dict"); fi
    echo "fuzz.sh: $f for ${seconds}s"
    build-fuzz/fuzz/$f "$work" "$kept" "${dict[@]}" -max_total_time="$seconds" -max_len=8192 \
        -artifact_prefix=build-fuzz/crashes/"$name"- -print_final_stats=1 2>&1 | tail -n 12
    if [ "$merge" = 1 ]; then
        merged=build-fuzz/merged/$name
        rm -rf "$merged" && mkdir -p "$merged"
        build-fuzz/fuzz/$f -set_cover_merge=1 -use_counters=0 "$merged" "$kept" "$work" 2>&1 | tail -n 1
        rm -f "$kept"/* && cp "$merged"/* "$kept"/
    fi
done
