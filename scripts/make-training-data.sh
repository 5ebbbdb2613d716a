#!/usr/bin/env bash
# Makes the hand cascades' training and validation pictures (gray, as the engine sees them,
# with labels.jsonl per folder). Usage: scripts/make-training-data.sh [OUT] (default
# build/training-data). Needs the built tools (scripts/build.sh) and installs the Debian
# packages whose freely licensed pictures serve as backgrounds. Deterministic: the same
# command gives the same pictures.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/training-data}
bin=build/bin
hands=${ZYTA_HAND_PHOTOS:-../../shared/data/hands}
[ -d "$hands" ] || hands=/work/shared/data/hands
[ -x "$bin/zyta-samples" ] || { echo "make-training-data.sh: build first (scripts/build.sh)" >&2; exit 1; }
[ -d "$hands/rps" ] || { echo "make-training-data.sh: no hand photographs in $hands (set ZYTA_HAND_PHOTOS)" >&2; exit 1; }

# Background photographs: CC-BY / CC-BY-SA / CC0 wallpapers and CC0 / public-domain
# pictures of Debian packages (licences: data/cascades/LICENSE-hands.md).
walls=/usr/share/backgrounds
skimage=/usr/lib/python3/dist-packages/skimage/data
if [ ! -f "$walls/seeding_by_Clements_Engelhardt.jpg" ] || [ ! -f "$skimage/coffee.png" ]; then
    sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
    $sudo apt-get install -y --no-install-recommends lomiri-wallpapers-16.04 python3-skimage >/dev/null
fi
train_walls=(Bridge_by_Sander_Klootwijk Dragonfly_by_Bolly Picture_0B_by_freespace
    Picture_1A_by_freespace aitzgorri_by_Aitzol_Berasategi analogpattern_by_Peter_Nerlich
    free_by_Peter_Nerlich greentock_by_Peter_Nerlich picosdeeuropa_by_Aitzol_Berasategi
    seeding_by_Clements_Engelhardt)
val_walls=(sunset_by_Aitzol_Berasategi umang_by_Abhishek_Mudgal Wine_by_Jakkub_Mede)
train_sk=(brick grass gravel text horse chelsea clock_motion hubble_deep_field)
val_sk=(coffee rocket)
pictures() { # dir ext names...
    local dir=$1 ext=$2; shift 2
    for n in "$@"; do
        for e in $ext; do [ -f "$dir/$n.$e" ] && echo "$dir/$n.$e" && break; done
    done
}

s() { "$bin/zyta-samples" "$@"; }
mkdir -p "$out"
echo "backgrounds" >&2
s backgrounds --out "$out/bg-photos-train" --count 60 --seed 1 \
    $(pictures "$walls" jpg "${train_walls[@]}") $(pictures "$skimage" "png jpg" "${train_sk[@]}")
s backgrounds --out "$out/bg-photos-val" --count 25 --seed 2 \
    $(pictures "$walls" jpg "${val_walls[@]}") $(pictures "$skimage" "png jpg" "${val_sk[@]}")
s render --pose none --count 1500 --seed 3 --out "$out/bg-render-train"
s render --pose none --count 200 --seed 4 --out "$out/bg-render-val"
# More of the same kinds for the cascades whose late stages run out of background windows
# that still pass (the rolled fists and the side-on hands).
s backgrounds --out "$out/bg-photos-more-train" --count 60 --seed 5 \
    $(pictures "$walls" jpg "${train_walls[@]}") $(pictures "$skimage" "png jpg" "${train_sk[@]}")
s render --pose none --count 3000 --seed 6 --out "$out/bg-render-more-train"

# One set of folders per hand type: rendered hands, and photographs pasted onto the
# background photographs (training pictures onto training backgrounds only).
set_of() { # name part seed count photo-count render-args... -- paste-args...
    local name=$1 part=$2 seed=$3 count=$4 photos=$5; shift 5
    local render=() paste=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do render+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    paste=("$@")
    s render "${render[@]}" --count "$count" --seed "$seed" --out "$out/$name-render-$part"
    if [ ${#paste[@]} -gt 0 ]; then
        s paste "${paste[@]}" --part "$part" --count "$photos" --seed "$((seed + 1))" \
            --backgrounds "$out/bg-photos-$part/labels.jsonl" --out "$out/$name-photo-$part"
    fi
}
for part in train val; do
    if [ $part = train ]; then n=3000; base=100; else n=300; base=200; fi
    # Pasted photographs: a third as many as renders. The open and closed hands, which
    # the engine looks for first, paste as many as renders (each training photograph 6
    # to 22 times, size, turn, background and look drawn anew each time): their
    # photographs were the hands those cascades missed most.
    p=$((n / 3)); more=$p; [ $part = train ] && more=$n
    echo "hands ($part)" >&2
    set_of open $part $((base + 10)) $n $more --pose open --back -- --photos "$hands/sign-digits/5"
    s paste --photos "$hands/rps/paper" --rotate 90 --part $part --count $more \
        --seed $((base + 12)) --backgrounds "$out/bg-photos-$part/labels.jsonl" --out "$out/open-paper-$part"
    set_of closed $part $((base + 20)) $n $more --pose closed --yaw -45,45 --back -- \
        --photos "$hands/rps/rock" --rotate 90
    set_of rotated-open $part $((base + 30)) $n $p --pose open --roll 20,50 --both-ways --back -- \
        --photos "$hands/sign-digits/5" --roll 20,50 --both-ways
    set_of rotated-closed $part $((base + 40)) $n $p --pose closed --roll 20,50 --both-ways --yaw -45,45 --back -- \
        --photos "$hands/rps/rock" --rotate 90 --roll 20,50 --both-ways
    set_of side $part $((base + 50)) $n $p --pose side --yaw 55,90 --roll -15,15
done
echo "$out"
