#!/usr/bin/env bash
# Builds the fuzzers with clang (build-fuzz/, AddressSanitizer and UBSan) and runs each for
# SECONDS (default 60; --quick: 30) on its corpus in tests/fixtures/fuzz/NAME/ (with
# NAME.dict when there is one). New inputs collect in build-fuzz/corpus/NAME/, faults in
# build-fuzz/crashes/. With --merge the kept corpus is replaced by the smallest set of inputs
# (kept and new) that covers every edge either reached (the tests replay it); files named by
# hand (seeds, reproducers of faults found) are always kept. NAMEs run only
# those targets; --list names them all. Prints one line per target: executions, coverage, and
# the file of any fault (crash, hang over --timeout seconds (default 2), out of memory, UBSan
# report). On a busy machine a fuzzer run at low priority can stall for seconds between inputs:
# there give hangs a longer --timeout and time the input it keeps alone.
# Usage: scripts/fuzz.sh [SECONDS | --quick] [--merge] [--timeout S] [--list] [NAME...]
set -euo pipefail
cd "$(dirname "$0")/.."

all=(cascade_reader archive image_file scene_file device_description recording settings_file
     uvc_descriptors sysfs_video mjpg_frame detection_idle puzzle_picture)

seconds=60
merge=0
timeout=2
names=()
while [ $# -gt 0 ]; do
    a=$1
    shift
    case "$a" in
        --merge) merge=1 ;;
        --timeout)
            timeout=${1:-}
            shift || true
            case "$timeout" in ""|*[!0-9]*) echo "fuzz.sh: --timeout takes seconds" >&2; exit 2 ;; esac ;;
        --quick) seconds=30 ;;
        --list) printf '%s\n' "${all[@]}"; exit 0 ;;
        -h|--help) sed -n '2,12s/^# \{0,1\}//p' "$0"; exit 0 ;;
        -*) echo "fuzz.sh: unknown option '$a' (see --help)" >&2; exit 2 ;;
        *[!0-9]*)
            if [[ " ${all[*]} " != *" $a "* ]]; then
                echo "fuzz.sh: no target '$a' (--list names them)" >&2; exit 2
            fi
            names+=("$a") ;;
        *) seconds="$a" ;;
    esac
done
[ ${#names[@]} -gt 0 ] || names=("${all[@]}")

scripts/setup.sh
if [ ! -f build-fuzz/CMakeCache.txt ]; then
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DZYTA_BUILD_FUZZERS=ON \
        -DZYTA_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build-fuzz --target "${names[@]/%/_fuzzer}" -- -j"$(nproc)" >/dev/null

# Seconds one input may take where a target does more than read its input: a detection pass
# on a webcam frame takes about 3 s of CPU under the sanitizers.
declare -A input_seconds=([detection_idle]=15)

mkdir -p build-fuzz/crashes build-fuzz/logs
status=0
for name in "${names[@]}"; do
    kept=tests/fixtures/fuzz/$name
    work=build-fuzz/corpus/$name
    log=build-fuzz/logs/$name.log
    mkdir -p "$work"
    dict=()
    if [ -f "tests/fixtures/fuzz/$name.dict" ]; then dict=(-dict="tests/fixtures/fuzz/$name.dict"); fi
    limit=$timeout
    if [ "${input_seconds[$name]:-0}" -gt "$limit" ]; then limit=${input_seconds[$name]}; fi
    # A fault stops the run; its input is written as build-fuzz/crashes/NAME-KIND-HASH.
    rc=0
    build-fuzz/fuzz/"$name"_fuzzer "$work" "$kept" "${dict[@]}" -max_total_time="$seconds" \
        -max_len=8192 -timeout="$limit" -rss_limit_mb=1024 -malloc_limit_mb=512 \
        -artifact_prefix=build-fuzz/crashes/"$name"- -print_final_stats=1 >"$log" 2>&1 || rc=$?
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1)
    fault=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
    printf '%-20s %4ss  %9s execs  %6s/s  %-22s %s\n' "$name" "$seconds" "${execs:-?}" \
        "${rate:-?}" "${cov:-cov: ?}" "${fault:+FAULT $fault (log $log)}"
    if [ -n "$fault" ] || [ "$rc" != 0 ]; then status=1; fi
    if [ "$merge" = 1 ]; then
        merged=build-fuzz/merged/$name
        rm -rf "$merged" && mkdir -p "$merged"
        build-fuzz/fuzz/"$name"_fuzzer -set_cover_merge=1 -use_counters=0 "$merged" "$kept" "$work" \
            >>"$log" 2>&1
        # Files with names of their own (seeds, inputs that found a fault) stay whatever the
        # merge chose; the rest is replaced by the merge's choice, less copies of those.
        find "$kept" -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' -delete
        for f in "$kept"/*; do [ -f "$f" ] && rm -f "$merged/$(sha1sum <"$f" | cut -c1-40)"; done
        cp "$merged"/* "$kept"/ 2>/dev/null || true
    fi
done
exit $status
