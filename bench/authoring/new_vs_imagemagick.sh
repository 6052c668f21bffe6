#!/bin/bash
# new_vs_imagemagick.sh TARVIK [RUNS] -- tarvik new on a folder of ten 12-megapixel photos
# (4000 x 3000 JPEG, every other one progressive), ten song texts and six classic modules of the
# game packages, against what the same album costs by hand: ImageMagick scaling and cropping each
# photo to a 640 x 480 baseline JPEG (-resize 640x480^ -gravity center -extent 640x480, its
# default filter, Lanczos for a reduction) plus tarvik convert of each module. Both run RUNS times
# (3) in turns; prints the median wall-clock and CPU time (user + system: ImageMagick runs on
# every core) of each and the ratios. tarvik new does more besides (the glyph sheet, the
# foreground, the mask, the words, the check of the result). A JPEG far larger than the screen is
# reduced by tarvik's decoder on the way (to no less than twice what the fit needs), which
# ImageMagick does only when told (-define jpeg:size=): most of the difference is there.
#
# Measured (Debian 12, 2 cores shared with other builds, load average 20 to 28, 3 runs):
#   tarvik new                                   wall  17.74 s   cpu   2.60 s
#   ImageMagick (10 photos) + tarvik convert (6) wall 105.13 s   cpu  13.05 s
#   tarvik new takes 0.17 of the wall-clock time and 0.20 of the CPU time of the peers
set -eu
if [ $# -lt 1 ]; then
    echo "usage: $0 TARVIK [RUNS]" >&2
    exit 2
fi
tarvik=$(readlink -f "$1")
runs=${2:-3}
# The ImageMagick program itself, not a wrapper that may stand on the PATH in front of it.
im=$(command -v convert-im6.q16 || command -v convert)
modules=(/usr/share/games/circuslinux/data/music/kaupunki.mod /usr/share/games/circuslinux/data/music/hiscore.mod
         /usr/share/games/freedroid/sound/The_Last_V8.mod /usr/share/games/freedroid/sound/starpaws.mod
         /usr/share/games/tecnoballz/musics/area1-game.mod /usr/share/games/tecnoballz/musics/tecnoballz.mod)
for m in "${modules[@]}"; do [ -f "$m" ] || { echo "missing $m (the test packages of .ci/deps.sh)" >&2; exit 1; }; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/src
mkdir -p "$src"
echo "making ten 12-megapixel photos..." >&2
colours=(navy-orange darkgreen-khaki maroon-gold teal-pink indigo-wheat black-skyblue sienna-ivory purple-lime gray20-salmon olive-white)
for i in $(seq 0 9); do
    name=$(printf '%02d Song %d' $((i + 1)) $((i + 1)))
    interlace=none
    [ $((i % 2)) = 1 ] && interlace=JPEG
    # A gradient with grain and a few shapes: photo-like, not a flat picture that compresses away.
    "$im" -size 4000x3000 gradient:"${colours[$i]}" -fill 'rgba(255,255,255,0.3)' -draw "circle 2000,1500 2600,2100" \
        -attenuate 0.4 +noise Gaussian -interlace $interlace -quality 92 "$src/$name.jpg"
    { printf 'Les paroles de la chanson %d, \xe2\x80\x9cavec des guillemets\xe2\x80\x9d \xe2\x80\x94 et l\xe2\x80\x99accent.\n' $i
      for l in $(seq 1 40); do printf 'ligne %d: caf\xc3\xa9, cr\xc3\xa8me br\xc3\xbbl\xc3\xa9e, na\xc3\xafve, \xc3\xa0 la fa\xc3\xa7on de Mar\xc3\xa9e\xe2\x80\xa6\n' $l; done
    } >"$src/$name.txt"
    [ $i -lt 6 ] && cp "${modules[$i]}" "$src/$name.mod"
done
cp "$src/01 Song 1.jpg" "$src/cover.jpg"

# median of the lines of a file of numbers
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# runs a command, appends "wall cpu" seconds to $1
timed() {
    local out=$1
    shift
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >/dev/null 2>&1
    awk '{ print $1, $2 + $3 }' "$work/time" >>"$out"
}
by_hand() {
    rm -rf "$work/hand" && mkdir -p "$work/hand"
    for f in "$src"/*.jpg; do
        "$im" "$f" -resize '640x480^' -gravity center -extent 640x480 -interlace none -quality 90 \
            "$work/hand/$(basename "$f")"
    done
    for f in "$src"/*.mod; do "$tarvik" convert "$f" -o "$work/hand/$(basename "$f" .mod).mdsq"; done
}
export -f by_hand
export work src im tarvik
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)   $runs runs each" >&2
for r in $(seq 1 "$runs"); do
    rm -rf "$work/album"
    timed "$work/new" "$tarvik" new "$src" -o "$work/album"
    timed "$work/hand_times" bash -c by_hand
done
"$tarvik" check "$work/album" >/dev/null 2>&1 || { echo "the album made does not check clean" >&2; exit 1; }
awk '{ print $1 }' "$work/new" >"$work/nw"; awk '{ print $2 }' "$work/new" >"$work/nc"
awk '{ print $1 }' "$work/hand_times" >"$work/hw"; awk '{ print $2 }' "$work/hand_times" >"$work/hc"
nw=$(median "$work/nw") nc=$(median "$work/nc") hw=$(median "$work/hw") hc=$(median "$work/hc")
printf '%-44s wall %6.2f s   cpu %6.2f s\n' "tarvik new" "$nw" "$nc"
printf '%-44s wall %6.2f s   cpu %6.2f s\n' "ImageMagick (10 photos) + tarvik convert (6)" "$hw" "$hc"
awk -v nw="$nw" -v nc="$nc" -v hw="$hw" -v hc="$hc" \
    'BEGIN { printf "tarvik new takes %.2f of the wall-clock time and %.2f of the CPU time of the peers\n", nw / hw, nc / hc }'
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
