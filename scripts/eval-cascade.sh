#!/usr/bin/env bash
# Measures one of the five hand cascades on the validation pictures of
# scripts/make-training-data.sh (held back from training), as the training report gives them.
# Usage: scripts/eval-cascade.sh open|closed|rotated-open|rotated-closed|side [CASCADE] [zyta-cascade eval options]
# CASCADE defaults to the shipped file in data/cascades/ (or the training checkpoint when
# none is shipped yet). Prints one JSON line per folder and the total: hands found at
# intersection over union 0.5, false detections (on the background folders: per picture).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/cascade-kinds.sh
cascade_kind "$0" "${1:-}"
shift
cascade=data/cascades/$file
[ -f "$cascade" ] || cascade=data/cascades/training/$kind/cascade.xml
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then cascade=$1; shift; fi
[ -f "$cascade" ] || { echo "eval-cascade.sh: no cascade $cascade" >&2; exit 1; }
args=()
for s in "${sets[@]}" bg-photos bg-render; do args+=(--labels "$(labels "$s-val")"); done
# The windows the engine tries for a hand it does not follow yet (40 to 180 pixels);
# measured are the hands of the sizes it plans for 500 to 1100 mm.
exec build/bin/zyta-cascade eval --cascade "$cascade" "${args[@]}" \
    --neighbours "$neighbours" --min 40,40 --max 180,180 --hand-sizes 50,180 "$@"
