#!/usr/bin/env bash
# Makes the hand cascades' training, validation and test pictures (gray, as the engine sees
# them, with labels.jsonl per folder: each hand's box, palm centre and distance). Usage:
# scripts/make-training-data.sh [OUT] (default build/training-data). Needs the built tools
# (scripts/build.sh) and installs the Debian packages whose freely licensed pictures serve as
# backgrounds. Deterministic: the same command gives the same pictures.
#
# Three sets that share no source picture: training (*-train, what the cascades learn
# from), validation (*-val, for tuning the recipes and choosing a checkpoint) and test
# (*-test, touched only to report a shipped cascade). Hand photographs are split by sorted
# name (70 / 15 / 15%), background photographs by picture (each list below); renders of each
# set have their own seeds, so their own hands, poses, skin tones, people, rooms and light.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/training-data}
bin=build/bin
hands=${ZYTA_HAND_PHOTOS:-../../shared/data/hands}
[ -d "$hands" ] || hands=/work/shared/data/hands
[ -x "$bin/zyta-samples" ] || { echo "make-training-data.sh: build first (scripts/build.sh)" >&2; exit 1; }
[ -d "$hands/rps" ] || { echo "make-training-data.sh: no hand photographs in $hands (set ZYTA_HAND_PHOTOS)" >&2; exit 1; }

# Background photographs: CC-BY / CC-BY-SA / CC0 wallpapers and CC0 / public-domain
# pictures of Debian packages (licences: data/cascades/licences/README.md).
walls=/usr/share/backgrounds
skimage=/usr/lib/python3/dist-packages/skimage/data
if [ ! -f "$walls/seeding_by_Clements_Engelhardt.jpg" ] || [ ! -f "$walls/Kleiber_by_Lukas_Baubkus.jpg" ] ||
    [ ! -f "$skimage/coffee.png" ]; then
    sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
    $sudo apt-get install -y --no-install-recommends lomiri-wallpapers-16.04 lomiri-wallpapers-20.04 \
        python3-skimage >/dev/null
fi
train_walls=(Bridge_by_Sander_Klootwijk Dragonfly_by_Bolly Picture_0B_by_freespace
    Picture_1A_by_freespace aitzgorri_by_Aitzol_Berasategi analogpattern_by_Peter_Nerlich
    free_by_Peter_Nerlich greentock_by_Peter_Nerlich picosdeeuropa_by_Aitzol_Berasategi
    seeding_by_Clements_Engelhardt Fossa_by_Jasper_Roks Painting-Colors_by__herobrine7gamer)
val_walls=(sunset_by_Aitzol_Berasategi umang_by_Abhishek_Mudgal Wine_by_Jakkub_Mede)
test_walls=(friends_by_Aitzol_Berasategi life_by_Aitzol_Berasategi Infinite-Sea_by_Aury88
    Kleiber_by_Lukas_Baubkus)
train_sk=(brick grass gravel text horse chelsea clock_motion hubble_deep_field)
val_sk=(coffee rocket)
test_sk=(camera astronaut coins)
pictures() { # dir ext names...
    local dir=$1 ext=$2; shift 2
    for n in "$@"; do
        for e in $ext; do [ -f "$dir/$n.$e" ] && echo "$dir/$n.$e" && break; done
    done
}
photos_of() { # part
    local w="$1_walls[@]" k="$1_sk[@]"
    pictures "$walls" jpg "${!w}"
    pictures "$skimage" "png jpg" "${!k}"
}

# s ARGS...: zyta-samples ARGS, and the command kept in the folder it writes (command.txt:
# the tool, then one argument per line), so that a picture can be made again.
s() {
    "$bin/zyta-samples" "$@"
    local dir="" a
    for a in "$@"; do [ "$dir" = next ] && dir=$a; [ "$a" = --out ] && dir=next; done
    printf '%s\n' zyta-samples "$@" >"$dir/command.txt"
}
mkdir -p "$out"
echo "backgrounds" >&2
s backgrounds --out "$out/bg-photos-train" --count 60 --seed 1 $(photos_of train)
s backgrounds --out "$out/bg-photos-val" --count 25 --seed 2 $(photos_of val)
s backgrounds --out "$out/bg-photos-test" --count 25 --seed 7 $(photos_of test)
s render --pose none --count 1500 --seed 3 --out "$out/bg-render-train"
s render --pose none --count 200 --seed 4 --out "$out/bg-render-val"
s render --pose none --count 200 --seed 8 --out "$out/bg-render-test"
# More of the same kinds, for the late stages that run out of background windows that
# still pass.
s backgrounds --out "$out/bg-photos-more-train" --count 60 --seed 5 $(photos_of train)
s render --pose none --count 3000 --seed 6 --out "$out/bg-render-more-train"

# The hands' box size at 1 m (longer side, grid pixels) of the renderer's hands, for sizing
# pasted photographs by distance (docs/cascades.md): open 65.8, fist 38.
open_size=65.8
fist_size=38

# One set of folders per hand type and part. Training: renders and pasted photographs in
# both looks, hands 450 to 1400 mm away (a little beyond what is measured). Validation and
# test: 500 to 1300 mm, each look in its own folder (*-masked-PART, *-webcam-PART), so that
# the depth library's masked pictures and the webcam library's full ones are measured apart.
# photo_set NAME PART SEED COUNT ARGS...: pasted photographs.
photo_set() {
    local name=$1 part=$2 seed=$3 count=$4; shift 4
    local depth=500,1300; [ "$part" = train ] && depth=450,1400
    if [ "$part" = train ]; then
        s paste "$@" --part "$part" --depth $depth --count "$count" --seed "$seed" \
            --backgrounds "$out/bg-photos-$part/labels.jsonl" --out "$out/$name-$part"
    else
        for look in masked webcam; do
            s paste "$@" --part "$part" --depth $depth --count "$count" --seed "$seed" --look $look \
                --backgrounds "$out/bg-photos-$part/labels.jsonl" --out "$out/$name-$look-$part"
            seed=$((seed + 500))
        done
    fi
}
# render_set NAME PART SEED COUNT ARGS...: rendered hands.
render_set() {
    local name=$1 part=$2 seed=$3 count=$4; shift 4
    if [ "$part" = train ]; then
        s render "$@" --depth 450,1400 --count "$count" --seed "$seed" --out "$out/$name-$part"
    else
        for look in masked webcam; do
            s render "$@" --depth 500,1300 --count "$count" --seed "$seed" --look $look --out "$out/$name-$look-$part"
            seed=$((seed + 500))
        done
    fi
}
for part in train val test; do
    case $part in
        train) n=3000; base=100 ;;
        val) n=150; base=200 ;;
        test) n=150; base=300 ;;
    esac
    # Pasted photographs: as many as renders for the open and closed hands, which the
    # engine looks for first (their photographs were the hands those cascades missed
    # most), a third as many for the others (half as many in validation and test).
    more=$n; p=$((n / 3)); [ $part = train ] || p=$((n / 2))
    echo "hands ($part)" >&2
    render_set open-render $part $((base + 10)) $n --pose open --back
    photo_set open-photo $part $((base + 11)) $more --photos "$hands/sign-digits/5" --size-at-1m $open_size
    photo_set open-paper $part $((base + 12)) $more --photos "$hands/rps/paper" --rotate 90 --size-at-1m $open_size
    render_set closed-render $part $((base + 20)) $n --pose closed --yaw -45,45 --back
    photo_set closed-photo $part $((base + 21)) $more --photos "$hands/rps/rock" --rotate 90 --size-at-1m $fist_size
    render_set rotated-open-render $part $((base + 30)) $n --pose open --roll 20,50 --both-ways --back
    photo_set rotated-open-photo $part $((base + 31)) $p --photos "$hands/sign-digits/5" --roll 20,50 --both-ways \
        --size-at-1m $open_size
    render_set rotated-closed-render $part $((base + 40)) $n --pose closed --roll 20,50 --both-ways --yaw -45,45 --back
    photo_set rotated-closed-photo $part $((base + 41)) $p --photos "$hands/rps/rock" --rotate 90 --roll 20,50 \
        --both-ways --size-at-1m $fist_size
    render_set side-render $part $((base + 50)) $n --pose side --yaw 55,90 --roll -15,15
done
echo "$out"
