#!/usr/bin/env bash
# Configures and builds. Usage: scripts/build.sh [--sanitize address|thread] [--release-only]
# The plain build goes to build/, sanitizer builds to build-asan/ and build-tsan/.
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=""
while [ $# -gt 0 ]; do
    case "$1" in
        --sanitize) sanitize="${2:-}"; shift 2 ;;
        --sanitize=*) sanitize="${1#*=}"; shift ;;
        -h|--help) sed -n '2,3s/^# //p' "$0"; exit 0 ;;
        *) echo "build.sh: unknown argument '$1'" >&2; exit 2 ;;
    esac
done

case "$sanitize" in
    "") dir=build ;;
    address) dir=build-asan ;;
    thread) dir=build-tsan ;;
    *) echo "build.sh: --sanitize takes 'address' or 'thread'" >&2; exit 2 ;;
esac

# Warnings are errors in the project's own builds (a folder configured before the option
# existed is configured again to turn it on).
if [ ! -f "$dir/CMakeCache.txt" ] || ! grep -q '^ZYTA_WERROR:BOOL=ON$' "$dir/CMakeCache.txt"; then
    cmake -S . -B "$dir" -G Ninja -DZYTA_SANITIZE="$sanitize" -DZYTA_WERROR=ON >/dev/null
fi
cmake --build "$dir" -- -j"$(nproc)" | { grep -v -E '^\[[0-9]+/[0-9]+\] |^ninja: no work to do' >&2 || true; }
echo "$dir"
