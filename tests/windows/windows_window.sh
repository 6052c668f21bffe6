#!/bin/bash
# windows_window.sh TINVALE_EXE WORK X Y LINUX_TINVALE -- run by windows_test.sh under xvfb-run:
# the album in a real Win32 window under Wine with ALSA's null device (click, Page Down, Escape),
# then with no sound device (the "Korrel Error" box is dismissed, Escape), then the Linux program's
# window for its icon. Screenshots, the exit status and stderr go to WORK/b-win and WORK/c-none;
# each window's 32 x 32 icon as the desktop sees it to WORK/icon-win.txt and WORK/icon-linux.txt.
set -u
exe=$1 work=$2 x=$3 y=$4 linux=$5
hold() { xdotool "$1"down "$2"; sleep 0.3; xdotool "$1"up "$2"; }
wait_app() {  # PID DIR: Escape until the program ends, then its status
    for _ in 1 2 3 4 5; do
        timeout 2 tail --pid="$1" -f /dev/null && break
        hold key Escape
    done
    timeout 10 tail --pid="$1" -f /dev/null || kill -9 "$1"
    wait "$1"
    echo $? >"$2/status.txt"
}
find_window() { timeout 30 xdotool search --sync --name "$1" 2>/dev/null | head -1; }
# The window's icon pixels (width, height, then 0xAARRGGBB values), the 32 x 32 image only.
# The icon is set just after the window appears, so it is read again until it is there (5 s).
icon_of() {
    local i
    for i in $(seq 50); do
        xprop -id "$1" -notype -f _NET_WM_ICON 32c _NET_WM_ICON 2>/dev/null | grep -q '= ' && break
        sleep 0.1
    done
    xprop -id "$1" -notype -f _NET_WM_ICON 32c _NET_WM_ICON | sed 's/^[^=]*= //' | tr -d ' ' | tr ',' '\n' | head -1026
}

cd "$work/b-win" || exit 1
HOME=$work/home-null TARVIK_AUDIO_STATS=1 wine "$exe" >out.txt 2>err.txt & app=$!
wid=$(find_window '^Tinvale #2( \(2006\)| - .+)$')
if [ -n "$wid" ]; then
    sleep 1
    icon_of "$wid" >"$work/icon-win.txt"
    xdotool windowfocus --sync "$wid"
    xdotool mousemove --sync --window "$wid" "$x" "$y" mousedown 1
    sleep 0.3
    xdotool mouseup 1
    sleep 0.7
    import -window "$wid" song.png
    hold key Next
    sleep 0.7
    import -window "$wid" scrolled.png
    sleep 2  # a few more refills
    hold key Escape
fi
wait_app $app "$work/b-win"

cd "$work/c-none" || exit 1
HOME=$work/home-none wine "$exe" >out.txt 2>err.txt & app=$!
box=$(find_window '^Korrel Error$')
if [ -n "$box" ]; then
    sleep 0.5
    echo "box shown"
    xdotool windowfocus --sync "$box"
    xdotool key Return
fi
wid=$(find_window '^Tinvale #2( \(2006\)| - .+)$')
if [ -n "$wid" ]; then
    sleep 1
    import -window "$wid" title.png
    xdotool windowfocus --sync "$wid"
    hold key Escape
fi
wait_app $app "$work/c-none"

cd "$work/d-linux" || exit 1
SDL_AUDIODRIVER=dummy "$linux" --mute >/dev/null 2>&1 & app=$!
wid=$(find_window '^Tinvale #2( \(2006\)| - .+)$')
if [ -n "$wid" ]; then
    icon_of "$wid" >"$work/icon-linux.txt"
    xdotool windowfocus --sync "$wid"
    hold key Escape
fi
wait_app $app "$work/d-linux"
