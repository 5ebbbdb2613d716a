#!/usr/bin/env bash
# Measures one of the five hand cascades on the validation pictures of
# scripts/make-training-data.sh (held back from training), as the training report gives them.
# Usage: scripts/eval-cascade.sh open|closed|rotated-open|rotated-closed|side [CASCADE] [zyta-cascade eval options]
# CASCADE defaults to the shipped file in data/cascades/ (or the training checkpoint when
# none is shipped yet). Prints one JSON line per folder and the total: hands found at
# intersection over union 0.5, false detections (on the background folders: per picture).
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-}
[ -n "$kind" ] || { sed -n '2,7s/^# //p' "$0"; exit 2; }
shift
data=${ZYTA_TRAINING_DATA:-build/training-data}
. scripts/cascade-kinds.sh
cascade_kind "$kind" || { echo "eval-cascade.sh: unknown cascade '$kind'" >&2; exit 2; }
cascade=data/cascades/$file
[ -f "$cascade" ] || cascade=data/cascades/training/$kind/cascade.xml
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then cascade=$1; shift; fi
[ -f "$cascade" ] || { echo "eval-cascade.sh: no cascade $cascade" >&2; exit 1; }
args=()
for s in "${sets[@]}" bg-photos bg-render; do
    [ -f "$data/$s-val/labels.jsonl" ] || { echo "eval-cascade.sh: no $data/$s-val (run scripts/make-training-data.sh)" >&2; exit 1; }
    args+=(--labels "$data/$s-val/labels.jsonl")
done
# The windows the engine tries for a hand it does not follow yet (40 to 180 pixels);
# measured are the hands of the sizes it plans for 500 to 1100 mm.
exec build/bin/zyta-cascade eval --cascade "$cascade" "${args[@]}" \
    --neighbours "$neighbours" --min 40,40 --max 180,180 --hand-sizes 50,180 "$@"
