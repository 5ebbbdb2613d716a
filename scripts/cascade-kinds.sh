# shellcheck shell=bash disable=SC2034  # the variables are for the sourcing script
# The five hand cascades, for scripts/train-cascade.sh and scripts/eval-cascade.sh (sourced
# after `cd` to the project root).
#
# cascade_kind SCRIPT KIND: prints SCRIPT's usage (its leading comment) when KIND is empty
# and refuses an unknown KIND (both exit 2); otherwise sets kind, file (the shipped file in
# data/cascades/), window (the trained window, W,H), sets (the picture folders of
# scripts/make-training-data.sh holding its hands, without -train/-val), backgrounds (the
# hand-free folders it mines negatives from), neighbours (what the engine asks of the
# cascade: 4 of the open one while no hand is followed, 3 of the others), margin (the
# share of the hand's window its positives are cut at, see scripts/train-cascade.sh),
# max_weak (weak classifiers per stage at most), target (training stops once background
# windows pass this rarely), jitter (extra positives per hand, shifted and scaled a
# little), and for the stages after the first late_from (0: none) late_hit_rate (the share
# of the hands they keep) and late_backgrounds (folders only they mine).
#
# Windows in the shape of the hands (width / height: open 0.66, closed 0.83, rolled fists
# 0.96, side-on 0.51 in the rendered pictures), so that a detection overlaps the hand's own
# box well; each fits windows of 40 to 180 pixels.
data=${ZYTA_TRAINING_DATA:-build/training-data}

cascade_kind() {
    local script=$1
    kind=$2
    if [ -z "$kind" ]; then
        sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$script"
        exit 2
    fi
    neighbours=3
    margin=0.9
    max_weak=100
    target=1e-6
    jitter=0
    late_from=0
    late_hit_rate=0
    late_backgrounds=()
    backgrounds=(bg-photos bg-render)
    case "$kind" in
        # The open hands' detections came out 1.17 times the rendered hands' height at 0.9.
        # From stage 8 on, 100 weak classifiers turned away only a fifth to a quarter of the
        # background windows per stage, each stage still costing 0.3% of the hands: the open
        # hands' and the rolled fists' stages may use 200. With them those cascades reached in
        # 20 stages background rates under 1e-5, about what 30 and 23 stages of 100 had reached.
        open) file=haarcascade_hands.xml; window=20,28; sets=(open-render open-photo open-paper); neighbours=4
            margin=0.8; max_weak=200; target=1e-5 ;;
        # Of the fists the closed cascade missed, a third drew hits short of the three
        # neighbours the engine asks: its positives are jittered once, so that hits gather.
        # Those are harder to tell from backgrounds: with 200 weak classifiers its late stages
        # turned away only a third of the background windows, with 300 half. Its late stages
        # each cost as many fists as the early ones while turning away fewer backgrounds, and
        # took photographed fists with them: from the 19th on they keep 0.999 of the hands,
        # and also mine the rendered scenes of bg-render-more, without which the late stages
        # still took the heads of some rendered scenes for fists.
        closed) file=close_hands.xml; window=24,28; sets=(closed-render closed-photo); max_weak=300
            target=1e-5; jitter=1; late_from=18; late_hit_rate=0.999; late_backgrounds=(bg-render-more) ;;
        rotated-open) file=rotate_hands.xml; window=24,28; sets=(rotated-open-render rotated-open-photo) ;;
        # The rolled fists and the side-on hands run out of background windows that still
        # pass in their late stages: they mine more backgrounds.
        rotated-closed) file=rotate_close_hands.xml; window=24,24; sets=(rotated-closed-render rotated-closed-photo)
            backgrounds+=(bg-photos-more bg-render-more); max_weak=200; target=1e-5 ;;
        side) file=side_hands.xml; window=20,32; sets=(side-render); backgrounds+=(bg-photos-more bg-render-more) ;;
        *) echo "$(basename "$script"): unknown cascade '$kind'" >&2; exit 2 ;;
    esac
}

# labels FOLDER: the labels file of build/training-data/FOLDER, or a clear error (exit 1).
labels() {
    [ -f "$data/$1/labels.jsonl" ] || { echo "no $data/$1 (run scripts/make-training-data.sh)" >&2; exit 1; }
    echo "$data/$1/labels.jsonl"
}
