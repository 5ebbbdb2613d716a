#!/usr/bin/env bash
# Trains one of the five hand cascades: the recipe that made the shipped files.
# Usage: scripts/train-cascade.sh open|closed|rotated-open|rotated-closed|side [zyta-train options]
# Needs the pictures of scripts/make-training-data.sh in build/training-data (or
# $ZYTA_TRAINING_DATA). Keeps its checkpoint in data/cascades/training/KIND/ (the cascade so
# far and the per-stage report); running the same command again goes on from there (commit
# the checkpoint to go on in another session). Once training ends (all stages trained, or
# background windows pass as rarely as the kind's target), the cascade is copied to
# data/cascades/FILE, which the build packs into the archive; a run stopped by --max-minutes
# leaves that file alone.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/cascade-kinds.sh
cascade_kind "$0" "${1:-}"
shift
args=()
# Each set gives positives, and its pictures away from the hands give hard negatives.
for s in "${sets[@]}"; do
    l=$(labels "$s-train")
    args+=(--positives "$l" --backgrounds "$l")
done
for s in "${backgrounds[@]}"; do args+=(--backgrounds "$(labels "$s-train")"); done
if [ "$late_from" -gt 0 ]; then
    args+=(--late-hit-rate "$late_from:$late_hit_rate")
    for s in "${late_backgrounds[@]}"; do args+=(--late-backgrounds "$(labels "$s-train")"); done
fi
mkdir -p build/cascades
# The scan reports the largest size at which hits gather (on average 1.12 times the
# trained window): positives are cut from the framed window times 0.9 (about its centre),
# so that what is reported is the framed window.
build/bin/zyta-train "${args[@]}" \
    --out "build/cascades/$file" --checkpoint "data/cascades/training/$kind" \
    --header data/cascades/training/header.txt \
    --window "$window" --frame "$frame" --jitter "$jitter" --stages 30 --target-false-alarm "$target" \
    --max-false-alarm 0.5 --margin "$margin" --min-hit-rate 0.997 \
    --depth 2 --max-weak "$max_weak" --negatives 8000 --features 6000 --seed 1 --threads 2 "$@"
cp "build/cascades/$file" "data/cascades/$file"
echo "data/cascades/$file"
