#!/bin/bash
# album_stress.sh TINVALE ALBUM SECONDS [WRAPPER...] -- plays a copy of the album headless for
# SECONDS of virtual time while a script switches tracks every 100 ms, clicks every hot spot,
# scrolls with keys, wheel and arrows, and presses without releasing. Runs tinvale under WRAPPER
# (valgrind, or nothing for a sanitizer build) and fails on a non-zero status or any sanitizer or
# valgrind report.
set -u
tinvale=$1 album=$2 seconds=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$album" "$work/album"

# Hot spots: mask value, a point inside it. Without a list, the album's usual layout.
spots=()
if [ -f "$album/hotspots.txt" ]; then
    while read -r mask cx cy _; do
        case $mask in '#'* | '') continue ;; esac
        spots+=("$cx $cy")
    done <"$album/hotspots.txt"
else
    spots=("98 120" "98 228" "621 182" "621 298")
fi

{
    echo "# stress: a track every 100 ms, clicks, scrolls"
    t=100 n=0
    end=$((seconds * 1000 - 200))
    while [ $t -lt $end ]; do
        echo "$t key $((n % 6 + 1))"
        spot=${spots[$((n % ${#spots[@]}))]}
        case $((n % 8)) in
            0) echo "$((t + 20)) click $spot" ;;
            1) echo "$((t + 20)) key PageDown" ;;
            2) echo "$((t + 20)) wheel down $spot" ;;
            3) echo "$((t + 20)) wheel up $spot" ;;
            4) echo "$((t + 20)) press $spot"; echo "$((t + 60)) release 5 5" ;;
            5) echo "$((t + 20)) key PageUp" ;;
            6) echo "$((t + 20)) drag $spot" ;;
            7) echo "$((t + 20)) press $spot" ;;  # a press whose release never comes
        esac
        t=$((t + 100)) n=$((n + 1))
    done
} >"$work/stress.script"

"$@" "$tinvale" --headless -C "$work/album" --seconds "$seconds" --script "$work/stress.script" \
    --wav "$work/stress.wav" >"$work/out.txt" 2>"$work/err.txt"
status=$?
if [ $status -ne 0 ] || grep -qE "WARNING: ThreadSanitizer|ERROR: AddressSanitizer|runtime error|Invalid (read|write)|definitely lost: [1-9]" "$work/err.txt"; then
    echo "album stress run failed with status $status" >&2
    tail -60 "$work/err.txt" >&2
    exit 1
fi
grep -q "FREE 64000" "$work/album/log.txt" || { echo "no leak report in log.txt" >&2; exit 1; }
echo "album stress run: ${seconds} s of virtual time, $(grep -c . "$work/stress.script") script lines, clean"
