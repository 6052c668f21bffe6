#!/bin/bash
# window_place_test.sh TINVALE -- the real SDL window opens in the middle of the screen, scaled by
# the largest whole number that keeps it within two thirds of the screen's height unless --scale
# says otherwise: a table of screens under Xvfb. Skips (77) without Xvfb or xdotool.
set -uo pipefail
TINVALE=$1
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Xvfb or xdotool missing: skipped"; exit 77; }
WORK=$(mktemp -d)
XPID= APP=
cleanup() {
    [ -n "$APP" ] && kill "$APP" 2>/dev/null
    [ -n "$XPID" ] && kill "$XPID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
export SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
unset WAYLAND_DISPLAY
failures=0
# screen, options, the window's geometry and position (a window larger than the screen keeps its
# corner on it)
while read -r screen options geometry position; do
    [ "$options" = - ] && options=""
    rm -f "$WORK/display"
    Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$WORK/display" 2>/dev/null &
    XPID=$!
    for _ in $(seq 300); do [ -s "$WORK/display" ] && break; sleep 0.1; done
    [ -s "$WORK/display" ] || { echo "Xvfb did not start: skipped"; exit 77; }
    export DISPLAY=":$(head -1 "$WORK/display")"
    # A display just started can refuse its first client on a loaded machine: tried again.
    for _ in 1 2 3; do
        "$TINVALE" -C "$WORK" $options >/dev/null 2>"$WORK/err" &
        APP=$!
        sleep 1
        kill -0 "$APP" 2>/dev/null || ! grep -q "no display available" "$WORK/err" && break
        wait "$APP" 2>/dev/null
    done
    got=""
    for _ in $(seq 60); do
        wid=$(xdotool search --onlyvisible --class TarvikEngine 2>/dev/null | tail -1)
        if [ -n "$wid" ]; then
            got=$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Position: \([0-9]*,[0-9]*\).*/\1/p; s/.*Geometry: //p' | tr '\n' ' ')
            [ "$got" = "$position $geometry " ] && break
        fi
        sleep 0.25
    done
    if [ "$got" = "$position $geometry " ]; then
        echo "ok: on $screen ${options:-(no option)}: $geometry at $position"
    else
        echo "FAIL: on $screen ${options:-(no option)}: '$got', not '$position $geometry'"; cat "$WORK/err"
        failures=$((failures + 1))
    fi
    kill "$APP" 2>/dev/null; wait "$APP" 2>/dev/null; APP=
    kill "$XPID"; wait "$XPID" 2>/dev/null; XPID=
done <<'TABLE'
1920x1080 - 640x480 640,300
2560x1440 - 1280x960 640,240
3840x2160 - 1920x1440 960,360
3840x2160 --scale=1 640x480 1600,840
1024x768 --scale=2 1280x960 0,0
TABLE
[ $failures -eq 0 ]
