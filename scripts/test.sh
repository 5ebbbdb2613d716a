#!/usr/bin/env bash
# Sets everything up, builds, and runs all tests. Exits non-zero on any failure.
# Usage: scripts/test.sh [--sanitize address|thread] [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=()
if [ "${1:-}" = "--sanitize" ]; then sanitize=(--sanitize "$2"); shift 2; fi

scripts/setup.sh
dir=$(scripts/build.sh "${sanitize[@]}" | tail -n 1)

export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp}"
extra=()
if [ "${sanitize[1]:-}" = "thread" ]; then extra=(-LE realtime); fi
cd "$dir"
log=$(mktemp)
if ctest --output-on-failure --no-tests=error -j"$(nproc)" "${extra[@]}" "$@" >"$log" 2>&1; then
    grep -E 'tests passed|Total Test time' "$log"
    rm -f "$log"
else
    # Only what went wrong: the failing tests' output (its first 400 lines) and the summary.
    failures=$(sed -n '/\*\*\*Failed\|\*\*\*Exception\|\*\*\*Timeout\|Failed  \|Exception: \|Timeout /,$p' "$log")
    head -n 400 <<<"$failures"
    [ "$(wc -l <<<"$failures")" -le 400 ] || { echo "..."; sed -n '/tests passed, /,$p' "$log"; }
    echo "test.sh: tests failed; full log in $log" >&2
    exit 1
fi
