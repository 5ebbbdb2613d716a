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

# The controller with the same camera. With a display it is the player's program (press Start,
# the game starts and the pointer follows the hand). Without one it runs under Xvfb: Start is
# pressed, the hand plays for a while, screenshots are saved, the game is closed (the
# controller ends with it), and what happened is printed.
if [ -n "${DISPLAY:-}" ]; then
    echo "demo: starting Quiltra; press Start and the pointer follows the hand"
    "$bin/Quiltra"
    exit 0
fi
trace="$out/quiltra-trace.jsonl"
rm -f "$trace"
export QUILTRA_TRACE="$trace" BIN="$bin" OUT="$out" SECONDS_PLAYED="${ZYTA_DEMO_SECONDS:-6}"
export SHOT="$PWD/$dir/tests/puzzle_screen_shot"
run bash -c '
    "$BIN/Quiltra" & pid=$!
    shown() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
    for _ in $(seq 150); do shown "Quiltra Game" && break; sleep 0.2; done
    sleep 3
    "$SHOT" "$OUT/quiltra-dialog.png"
    xdotool key Return                                  # Start
    sleep "$SECONDS_PLAYED"
    "$SHOT" "$OUT/quiltra-game.png"                     # the game, the overlay, the feedback window
    xdotool search --onlyvisible --name "^Picture puzzle\$" windowfocus --sync
    xdotool key Escape                                  # the player ends the game
    for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    if kill $pid 2>/dev/null; then echo "demo: Quiltra did not end with the game"
    else echo "demo: the game was closed, and Quiltra ended with it"; fi
    wait $pid 2>/dev/null || true'
detections=$(grep -c '"ev": "detect"' "$trace" || true)
steps=$(grep -c '"ev": "step"' "$trace" || true)
echo "demo: Quiltra asked for $detections hand detections and moved the cursor $steps times"
echo "demo: screenshots in $out (quiltra-dialog.png, quiltra-game.png)"
