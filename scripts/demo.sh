#!/usr/bin/env bash
# Sets everything up, builds, and runs the main job. With no depth camera attached it uses
# the emulated one (ZYTA_EMULATOR, default scene "hand-wave"); with no display it runs under
# Xvfb and says what it did.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
dir=$(scripts/build.sh | tail -n 1)
bin="$PWD/$dir/bin"

real_camera() {
    local d
    for d in /sys/bus/usb/devices/*; do
        [ -f "$d/idVendor" ] || continue
        if [ "$(cat "$d/idVendor")" = "2342" ]; then return 0; fi
    done
    return 1
}

if [ -z "${ZYTA_EMULATOR:-}" ] && ! real_camera; then
    export ZYTA_EMULATOR="scene:hand-wave"
    echo "demo: no depth camera found; using the emulated camera (ZYTA_EMULATOR=$ZYTA_EMULATOR)"
fi

run() {
    if [ -z "${DISPLAY:-}" ]; then
        echo "demo: no display; running under Xvfb"
        export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
        xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
    else
        "$@"
    fi
}

# What the platform layer sees (clocks, devices, emulator), then the depth-camera library
# end to end: frames streaming, frame rate, and the pictures it makes.
run "$bin/zyta-platform" info
out="${ZYTA_DEMO_OUT:-$PWD/demo-output}"
run "$bin/zyta-view" --seconds "${ZYTA_DEMO_SECONDS:-6}" --out "$out"
echo "demo: pictures in $out (view.png, depth.png, disparity.png, small.png)"
