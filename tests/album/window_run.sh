#!/bin/bash
# window_run.sh ALBUM TINVALE OUT X Y -- runs the album in a real window under Xvfb: a screenshot
# of the title page, a real click at (X, Y), a screenshot, Page Down, a screenshot, Escape. The
# screenshots and the exit status go to OUT. Exits 77 when Xvfb, xdotool or import is missing.
# Buttons and keys are held for a moment: a press and its release taken in one pass of the
# message pump leave only the release.
set -u
album=$1 tinvale=$2 out=$3 x=$4 y=$5
cd "$out" || exit 1
for tool in Xvfb xdotool import; do command -v $tool >/dev/null || exit 77; done
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>display.txt 2>/dev/null & xpid=$!
# A loaded machine may take many seconds to start the server: up to 30 s.
for _ in $(seq 600); do [ -s display.txt ] && break; sleep 0.05; done
if [ ! -s display.txt ]; then kill $xpid 2>/dev/null; exit 77; fi
export DISPLAY=":$(cat display.txt)" SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software
# The desktop libraries that SDL loads and unloads for a real window leave blocks that cannot be
# traced to a module; leaks of our own code are checked by the headless runs.
export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
# The window counts as shown once the same visible window is found twice in a row: a window
# that SDL replaces while it sets up its renderer is not used. A start that finds no display
# (the X server slow to take a client under load) is tried again, twice at most.
wid=""
for attempt in 1 2 3; do
    "$tinvale" -C "$album" >app.out 2>app.err & app=$!
    wid=""
    for _ in $(seq 60); do
        w=$(xdotool search --onlyvisible --name '^Tinvale #2( \(2006\)| - .+)$' 2>/dev/null | tail -1)
        [ -n "$w" ] && [ "$w" = "$wid" ] && break
        wid=$w
        kill -0 $app 2>/dev/null || { wid=""; break; }
        sleep 0.25
    done
    [ -n "$wid" ] && break
    kill -0 $app 2>/dev/null && break
    grep -q "no display available" app.err || break
    sleep 1
done
if [ -n "$wid" ]; then
    xdotool windowfocus --sync "$wid"
    sleep 1  # the title page is drawn at the end of start-up, before the main loop
    import -window "$wid" title.png
    # Quick taps as xdotool sends them (12 ms between down and up), a moment apart.
    xdotool mousemove --sync --window "$wid" "$x" "$y" click 1
    sleep 0.5
    import -window "$wid" song.png
    for _ in 1 2; do
        xdotool key Next
        sleep 0.2
    done
    sleep 0.3
    import -window "$wid" scrolled.png
    xdotool key Escape
    timeout 5 tail --pid=$app -f /dev/null
fi
timeout 10 tail --pid=$app -f /dev/null || kill -9 $app
wait $app
echo $? >status.txt
kill $xpid
wait $xpid 2>/dev/null
exit 0
