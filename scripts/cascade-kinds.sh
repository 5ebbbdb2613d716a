# shellcheck shell=bash disable=SC2034  # the variables are for the sourcing script
# The five hand cascades, for scripts/train-cascade.sh and scripts/eval-cascade.sh (sourced
# after `cd` to the project root).
#
# cascade_kind SCRIPT KIND: prints SCRIPT's usage (its leading comment) when KIND is empty
# and refuses an unknown KIND (both exit 2); otherwise sets kind, file (the shipped file in
# data/cascades/), window (the trained window, W,H), frame (S,A: the window is S times the
# hand box's longer side high, the palm centre in its middle across and A of its height
# down), sets (the picture folders of scripts/make-training-data.sh holding its hands,
# without -train/-val/-test), backgrounds (the hand-free folders it mines negatives from),
# neighbours (what the engine asks of the cascade: 4 of the open one while no hand is
# followed, 3 of the others), margin (positives are cut from the framed window times this,
# see scripts/train-cascade.sh), max_weak (weak classifiers per stage at most), target
# (training stops once background windows pass this rarely), jitter (extra positives per
# hand, shifted and scaled a little), and for the stages after the first late_from (0: none)
# late_hit_rate (the share of the hands they keep) and late_backgrounds (folders only they
# mine).
#
# Framing: the engine searches a followed hand at depth d only with windows whose edges lie
# in its table's range for d (80-180 px below 600 mm, 70-160 below 700, 60-150 below 900,
# 50-120 below 1100, else 40-90) and takes the hand's centre at the window's middle across
# and 2/3 (open types) or 1/2 (closed types) down. A window of s1 grid pixels at 1 m is
# s1 x 1000 / d at d; it fits every range from 500 to 1300 mm for s1 from 55 to 90, best in
# the middle: about 70 (a factor 1.28 from either end). The renderer's hands measure, box
# longer side at 1 m: open 65.8 (back 64.1), rolled 20-50 degrees 60-63.5, side-on 63, fists
# 37-40 (docs/cascades.md). So all windows are square, 70 at 1 m: open 1.06 times the box,
# fists 1.84 times theirs (wrist below, room above), palm at the rule's point.
data=${ZYTA_TRAINING_DATA:-build/training-data}

cascade_kind() {
    local script=$1
    kind=$2
    if [ -z "$kind" ]; then
        sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$script"
        exit 2
    fi
    window=24,24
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
        # Stops after 15 stages (background windows passing 3.5e-5): on the validation
        # pictures 15 stages found 95.3% of the hands with 0.033 false detections per picture,
        # 14 stages 96.1% with 0.065, 16 stages 94.3% with 0.011 (training report).
        open) file=haarcascade_hands.xml; frame=1.06,0.6667; sets=(open-render open-photo open-paper)
            neighbours=4; max_weak=200; target=4e-5 ;;
        # Stops after 18 stages (background windows passing 4.9e-6): on the validation
        # pictures 18 stages found 88.8% of the fists with 0.136 false detections per picture,
        # 16 stages 91.0% with 0.204, 14 stages 93.5% with 0.378 (training report).
        closed) file=close_hands.xml; frame=1.84,0.5; sets=(closed-render closed-photo); max_weak=200
            target=1e-5 ;;
        # Stops after 17 stages (background windows passing 1.4e-5): on the validation pictures
        # 17 stages found 91.6% of the hands with 0.039 false detections per picture, 16 stages
        # 92.2% with 0.052, 18 stages 90.2% with 0.027 (training report).
        rotated-open) file=rotate_hands.xml; frame=1.14,0.6667; sets=(rotated-open-render rotated-open-photo)
            backgrounds+=(bg-photos-more bg-render-more); max_weak=200; target=2e-5 ;;
        rotated-closed) file=rotate_close_hands.xml; frame=1.82,0.5; sets=(rotated-closed-render rotated-closed-photo)
            backgrounds+=(bg-photos-more bg-render-more); max_weak=200; target=1e-5 ;;
        # Stops after 13 stages (background windows passing 1.6e-5): on the validation pictures
        # 13 stages found 91.0% of the hands with 0.037 false detections per picture, 12 stages
        # 92.0% with 0.074, 14 stages 89.7% with 0.021 (training report).
        side) file=side_hands.xml; frame=1.10,0.6667; sets=(side-render); backgrounds+=(bg-photos-more bg-render-more)
            target=2e-5 ;;
        *) echo "$(basename "$script"): unknown cascade '$kind'" >&2; exit 2 ;;
    esac
}

# labels FOLDER: the labels file of build/training-data/FOLDER, or a clear error (exit 1).
labels() {
    [ -f "$data/$1/labels.jsonl" ] || { echo "no $data/$1 (run scripts/make-training-data.sh)" >&2; exit 1; }
    echo "$data/$1/labels.jsonl"
}
