#!/usr/bin/env bash
# Copies a few pictures of each validation folder of scripts/make-training-data.sh into
# tests/fixtures/hands/, with their labels and the command that made the folder, for the
# tests that check the shipped hand cascades (cascade_training_tests) and that renders are
# reproduced exactly. Usage: scripts/make-hand-fixtures.sh [COUNT] (default 8 per folder):
# every sixth picture from the first (renders draw six hands per scene: so each from another
# scene), every fifteenth of the background photograph crops (25 per source picture).
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-8}
data=${ZYTA_TRAINING_DATA:-build/training-data}
fixtures=tests/fixtures/hands
folders=(open-render open-photo open-paper closed-render closed-photo rotated-open-render
    rotated-open-photo rotated-closed-render rotated-closed-photo side-render)
mkdir -p "$fixtures"
copy() { # folder step
    local from=$data/$1 to=$fixtures/$1 step=$2
    [ -f "$from/labels.jsonl" ] || { echo "no $from (run scripts/make-training-data.sh)" >&2; exit 1; }
    rm -rf "$to"
    mkdir -p "$to"
    awk -v step="$step" -v count="$count" '(NR - 1) % step == 0 && n < count { print; n++ }' \
        "$from/labels.jsonl" >"$to/labels.jsonl"
    sed 's/.*"image":"\([^"]*\)".*/\1/' "$to/labels.jsonl" | while read -r image; do cp "$from/$image" "$to/"; done
    cp "$from/command.txt" "$to/"
}
for f in "${folders[@]}"; do
    for look in masked webcam; do copy "$f-$look-val" 6; done
done
copy bg-photos-val 15
copy bg-render-val 6
echo "$fixtures"
