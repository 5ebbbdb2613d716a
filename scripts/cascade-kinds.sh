# shellcheck shell=bash disable=SC2034  # the variables are for the sourcing script
# The five hand cascades, for scripts/train-cascade.sh and scripts/eval-cascade.sh (sourced).
# cascade_kind KIND sets: file (the shipped file in data/cascades/), window (the trained
# window, W,H), sets (the picture folders of scripts/make-training-data.sh holding its hands,
# without -train/-val) and neighbours (what the engine asks of the cascade: 4 of the open
# one while no hand is followed, 3 of the others). Unknown kinds return 1.
#
# Windows in the shape of the hands (width / height: open 0.66, closed 0.83, rolled fists
# 0.96, side-on 0.51 in the rendered pictures), so that a detection overlaps the hand's own
# box well; each fits windows of 40 to 180 pixels.
cascade_kind() {
    neighbours=3
    case "$1" in
        open) file=haarcascade_hands.xml; window=20,28; sets=(open-render open-photo open-paper); neighbours=4 ;;
        closed) file=close_hands.xml; window=24,28; sets=(closed-render closed-photo) ;;
        rotated-open) file=rotate_hands.xml; window=24,28; sets=(rotated-open-render rotated-open-photo) ;;
        rotated-closed) file=rotate_close_hands.xml; window=24,24; sets=(rotated-closed-render rotated-closed-photo) ;;
        side) file=side_hands.xml; window=20,32; sets=(side-render) ;;
        *) return 1 ;;
    esac
}
