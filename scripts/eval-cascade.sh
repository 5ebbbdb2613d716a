#!/usr/bin/env bash
# Measures one of the five hand cascades on the validation or test pictures of
# scripts/make-training-data.sh, as the training report gives them.
# Usage: scripts/eval-cascade.sh open|closed|rotated-open|rotated-closed|side [val|test] [CASCADE]
#        [zyta-cascade eval options]
# val (the default) is for tuning and choosing; test is touched only to report a shipped
# cascade. CASCADE defaults to the shipped file in data/cascades/ (or the training checkpoint
# when none is shipped yet). Prints two JSON lines per folder and two for the total: the
# search of the whole picture with windows of 40 to 180 pixels (the engine's search for a
# hand it does not follow yet, "search":"full") and each hand searched near itself with the
# windows the engine plans for its depth ("search":"depth"). A hand is found when a detection
# overlaps the window the cascade frames it in at intersection over union 0.5; false
# detections are counted on every picture, with or without a hand; centre_* give the error
# of the engine's centre rule on found hands (pixels).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/cascade-kinds.sh
cascade_kind "$0" "${1:-}"
shift
part=val
if [ $# -gt 0 ] && { [ "$1" = val ] || [ "$1" = test ]; }; then part=$1; shift; fi
cascade=data/cascades/$file
[ -f "$cascade" ] || cascade=data/cascades/training/$kind/cascade.xml
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then cascade=$1; shift; fi
[ -f "$cascade" ] || { echo "eval-cascade.sh: no cascade $cascade" >&2; exit 1; }
args=()
for s in "${sets[@]}"; do
    for look in masked webcam; do args+=(--labels "$(labels "$s-$look-$part")"); done
done
for s in bg-photos bg-render; do args+=(--labels "$(labels "$s-$part")"); done
exec build/bin/zyta-cascade eval --cascade "$cascade" "${args[@]}" \
    --neighbours "$neighbours" --framing "$frame" --min 40,40 --max 180,180 --plan both "$@"
