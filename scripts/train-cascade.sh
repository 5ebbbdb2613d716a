#!/usr/bin/env bash
# Trains one of the five hand cascades: the recipe that made the shipped files.
# Usage: scripts/train-cascade.sh open|closed|rotated-open|rotated-closed|side [zyta-train options]
# Needs the pictures of scripts/make-training-data.sh in build/training-data (or
# $ZYTA_TRAINING_DATA). Keeps its checkpoint in data/cascades/training/KIND/ (the cascade so
# far and the per-stage report); running the same command again goes on from there (commit
# the checkpoint to go on in another session). Once all stages are trained, the cascade is
# copied to data/cascades/FILE, which the build packs into the archive.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-}
[ -n "$kind" ] || { sed -n '2,9s/^# //p' "$0"; exit 2; }
shift
data=${ZYTA_TRAINING_DATA:-build/training-data}
. scripts/cascade-kinds.sh
cascade_kind "$kind" || { echo "train-cascade.sh: unknown cascade '$kind'" >&2; exit 2; }
args=()
for s in "${sets[@]}"; do
    [ -f "$data/$s-train/labels.jsonl" ] || { echo "train-cascade.sh: no $data/$s-train (run scripts/make-training-data.sh)" >&2; exit 1; }
    # Each set gives positives, and its pictures away from the hands give hard negatives.
    args+=(--positives "$data/$s-train/labels.jsonl" --backgrounds "$data/$s-train/labels.jsonl")
done
bgs=(bg-photos bg-render)
# The rolled fists and the side-on hands run out of background windows that still pass
# in their late stages: they mine more backgrounds.
case "$kind" in rotated-closed|side) bgs+=(bg-photos-more bg-render-more) ;; esac
for s in "${bgs[@]}"; do
    [ -f "$data/$s-train/labels.jsonl" ] || { echo "train-cascade.sh: no $data/$s-train (run scripts/make-training-data.sh)" >&2; exit 1; }
    args+=(--backgrounds "$data/$s-train/labels.jsonl")
done
mkdir -p build/cascades
# The scan reports the largest size at which hits gather (on average 1.12 times the
# trained window): positives are taken 0.9 times the hand's window, so that what is
# reported centres on the hand's own size.
build/bin/zyta-train "${args[@]}" \
    --out "build/cascades/$file" --checkpoint "data/cascades/training/$kind" \
    --header data/cascades/training/header.txt \
    --window "$window" --jitter 0 --stages 30 --max-false-alarm 0.5 --margin 0.9 --min-hit-rate 0.997 \
    --depth 2 --max-weak 100 --negatives 8000 --features 6000 --seed 1 --threads 2 "$@"
cp "build/cascades/$file" "data/cascades/$file"
echo "data/cascades/$file"
