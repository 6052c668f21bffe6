#!/bin/bash
# xvfb_window_test.sh -- the real SDL window under Xvfb: it appears with its title, its class
# "TarvikEngine" and its icon, Escape ends the program with status 0, and closing the window
# ends it too. Skips (77) without Xvfb.
# Usage: xvfb_window_test.sh TINVALE X_CLOSE_WINDOW
set -euo pipefail
TINVALE=$1
X_CLOSE=$2
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Xvfb or xdotool missing: skipped"; exit 77; }

WORK=$(mktemp -d)
XPID=
cleanup() {
    [ -n "$XPID" ] && kill "$XPID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

# Xvfb picks a free display number and reports it on file descriptor 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XPID=$!
# A loaded machine may take many seconds to start the server: up to 30 s.
for _ in $(seq 300); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || { echo "Xvfb did not start: skipped"; cat "$WORK/xvfb.log"; exit 77; }
export DISPLAY=":$(head -1 "$WORK/display")" SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software
unset WAYLAND_DISPLAY
# In the sanitizer build: the desktop libraries that SDL loads and unloads leave blocks that
# cannot be traced to a module; our own blocks are checked by the headless runs.
export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

# Starts tinvale in the empty work directory and waits for its window; sets APP and WID. A
# start that finds no display (the X server busy with the other tests' clients under load) is
# tried again, twice at most.
start() {
    local attempt
    for attempt in 1 2 3; do
        start_once && return 0
        grep -q "no display available" "$WORK/app.log" || break
        echo "note: start $attempt found no display; trying again"
        sleep 1
    done
    echo "FAIL: no window titled 'Tinvale #2 (2006)' or 'Tinvale #2 - SONG'"; cat "$WORK/app.log"; cat "$WORK/xvfb.log"; exit 1
}

start_once() {
    "$TINVALE" -C "$WORK" >"$WORK/app.log" 2>&1 &
    APP=$!
    # The window counts once the same visible window is found twice in a row: SDL may replace
    # the first one while it sets up its renderer.
    WID=""
    local w _
    for _ in $(seq 60); do
        w=$(xdotool search --onlyvisible --name '^Tinvale #2( \(2006\)| - .+)$' 2>/dev/null | tail -1) || w=""
        [ -n "$w" ] && [ "$w" = "$WID" ] && break
        WID=$w
        kill -0 "$APP" 2>/dev/null || { wait "$APP"; WID=""; return 1; }
        sleep 0.25
    done
    [ -n "$WID" ]
}

# Waits for tinvale to end and checks its status.
finish() {
    local how=$1 status=0
    timeout 10 tail --pid="$APP" -f /dev/null || { echo "FAIL: still running after $how"; kill "$APP"; exit 1; }
    wait "$APP" || status=$?
    [ "$status" -eq 0 ] || { echo "FAIL: status $status after $how"; cat "$WORK/app.log"; exit 1; }
    grep -q "BYE !" "$WORK/log.txt" || { echo "FAIL: no closing banner after $how"; exit 1; }
    echo "ok: $how ends the program with status 0"
}

start
# The window's class and icon, as the desktop sees them.
if command -v xprop >/dev/null; then
    class=$(xprop -id "$WID" WM_CLASS)
    [ "$class" = 'WM_CLASS(STRING) = "TarvikEngine", "TarvikEngine"' ] || { echo "FAIL: $class"; exit 1; }
    icon=$(xprop -id "$WID" _NET_WM_ICON | head -c 200)
    case "$icon" in
        *"Icon (32 x 32)"*) echo "ok: class TarvikEngine and a 32 x 32 icon" ;;
        *) echo "FAIL: no 32 x 32 icon: $icon"; exit 1 ;;
    esac
fi
xdotool windowfocus --sync "$WID"
# Alt+Escape is a system key: no event, the program goes on.
sleep 1
xdotool keydown alt keydown Escape
sleep 0.3
xdotool keyup Escape keyup alt
sleep 1
kill -0 "$APP" 2>/dev/null || { echo "FAIL: Alt+Escape ended the program"; exit 1; }
echo "ok: Alt+Escape gives no event"
# Held for a while: a press and a release taken in one pump leave only the release. The
# window shows before the main loop runs, so a slow start may take the first one whole.
for _ in 1 2 3 4 5; do
    xdotool keydown Escape
    sleep 0.3
    xdotool keyup Escape
    timeout 2 tail --pid="$APP" -f /dev/null && break
done
finish "Escape"

start
"$X_CLOSE" "$WID"
finish "closing the window"
