#!/bin/bash
# mpris_test.sh TINVALE ALBUM -- the desktop's media controls: the album in its real SDL window
# under Xvfb, on a private session bus (dbus-run-session), is the MPRIS player
# org.mpris.MediaPlayer2.tinvale: its name, identity, the song's title in the metadata and in
# the window title, the length in the metadata, PlayPause turning the status to Paused and back,
# Next changing the song, Volume, Stop, Quit. Without a session bus the album plays all the same. Skips (77) without
# Xvfb, xdotool, dbus-run-session or gdbus, or in a build without sd-bus.
set -uo pipefail
TINVALE=$1
ALBUM=$2
for tool in Xvfb xdotool dbus-run-session gdbus; do
    command -v $tool >/dev/null || { echo "$tool missing: skipped"; exit 77; }
done
LC_ALL=C readelf -d "$(dirname "$TINVALE")/tinvale_sdl.so" | grep -q 'libsystemd' ||
    { echo "the window module was built without sd-bus: skipped"; exit 77; }
# Everything below runs on a bus of its own, which ends with the script.
if [ -z "${TARVIK_MPRIS_TEST_BUS:-}" ]; then
    TARVIK_MPRIS_TEST_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

WORK=$(mktemp -d)
XPID= APP=
cleanup() {
    [ -n "$APP" ] && kill "$APP" 2>/dev/null
    [ -n "$XPID" ] && kill "$XPID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    cat "$WORK/app.err" 2>/dev/null
    exit 1
}

cp -r "$ALBUM" "$WORK/album"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XPID=$!
for _ in $(seq 300); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || { echo "Xvfb did not start: skipped"; exit 77; }
export DISPLAY=":$(head -1 "$WORK/display")" SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software
unset WAYLAND_DISPLAY
export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

NAME=org.mpris.MediaPlayer2.tinvale
get() {  # INTERFACE PROPERTY: the value as gdbus prints it, "(<'Playing'>,)"
    gdbus call --session --dest $NAME --object-path /org/mpris/MediaPlayer2 \
        --method org.freedesktop.DBus.Properties.Get "$1" "$2" 2>/dev/null
}
player() { get org.mpris.MediaPlayer2.Player "$1"; }
call() {
    gdbus call --session --dest $NAME --object-path /org/mpris/MediaPlayer2 --method "$1" >/dev/null ||
        fail "the call $1"
}
meta() {  # KEY: a string of the metadata
    player Metadata | sed -n "s/.*'$1': <'\([^']*\)'>.*/\1/p"
}
# Waits up to 10 s for a command to succeed.
wait_for() {
    local what=$1 _
    shift
    for _ in $(seq 100); do
        "$@" && return 0
        sleep 0.1
    done
    fail "$what"
}
owned() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner $NAME 2>/dev/null | grep -q true
}
find_window() {
    WID=$(xdotool search --onlyvisible --name '^Tinvale #2( \(2006\)| - .+)$' 2>/dev/null | tail -1)
    [ -n "$WID" ]
}

"$TINVALE" -C "$WORK/album" >"$WORK/app.out" 2>"$WORK/app.err" &
APP=$!
wait_for "the window" find_window
wait_for "the name $NAME on the session bus" owned
echo "ok: $NAME on the session bus"
[ "$(get org.mpris.MediaPlayer2 Identity)" = "(<'Tinvale'>,)" ] || fail "Identity: $(get org.mpris.MediaPlayer2 Identity)"
[ "$(get org.mpris.MediaPlayer2 DesktopEntry)" = "(<'tinvale'>,)" ] || fail "DesktopEntry"

has_title() { [ -n "$(meta xesam:title)" ]; }
wait_for "a title in the metadata" has_title
first=$(meta xesam:title)
[ "$(meta xesam:album)" = "Tinvale #2" ] || fail "xesam:album: $(player Metadata)"
case "$(meta mpris:artUrl)" in
    file:///*/data/back.jpg) ;;
    *) fail "mpris:artUrl: $(player Metadata)" ;;
esac
# The demo album's songs play to their last row: the metadata says how long (microseconds).
length=$(player Metadata | sed -n "s/.*'mpris:length': <int64 \([0-9]*\)>.*/\1/p")
[ -n "$length" ] && [ "$length" -gt 10000000 ] && [ "$length" -lt 1000000000 ] ||
    fail "mpris:length: $(player Metadata)"
window_says() { find_window && [ "$(xdotool getwindowname "$WID")" = "Tinvale #2 - $1" ]; }
wait_for "the window title naming '$first'" window_says "$first"
echo "ok: metadata and window title name '$first', $((length / 1000000)) s long"

status_is() { [ "$(player PlaybackStatus)" = "(<'$1'>,)" ]; }
wait_for "Playing" status_is Playing
call org.mpris.MediaPlayer2.Player.PlayPause
wait_for "PlayPause to pause" status_is Paused
call org.mpris.MediaPlayer2.Player.PlayPause
wait_for "PlayPause to play again" status_is Playing
echo "ok: PlayPause toggles the status"

call org.mpris.MediaPlayer2.Player.Next
title_changed() { local t; t=$(meta xesam:title); [ -n "$t" ] && [ "$t" != "$first" ]; }
wait_for "Next to change the title" title_changed
second=$(meta xesam:title)
wait_for "the window title to follow" window_says "$second"
echo "ok: Next plays '$second'"

gdbus call --session --dest $NAME --object-path /org/mpris/MediaPlayer2 --method org.freedesktop.DBus.Properties.Set \
    org.mpris.MediaPlayer2.Player Volume "<0.5>" >/dev/null || fail "setting Volume"
volume_is() { [ "$(player Volume)" = "(<0.5>,)" ]; }
wait_for "Volume 0.5" volume_is
call org.mpris.MediaPlayer2.Player.Stop
wait_for "Stop" status_is Stopped
call org.mpris.MediaPlayer2.Player.Play
wait_for "Play after Stop" status_is Playing
echo "ok: Volume, Stop and Play"

call org.mpris.MediaPlayer2.Quit
timeout 10 tail --pid="$APP" -f /dev/null || fail "still running after Quit"
wait "$APP"
status=$?
APP=
[ "$status" -eq 0 ] || fail "status $status after Quit"
[ -s "$WORK/app.out" ] && fail "the terminal got more than the listener needs: $(head -3 "$WORK/app.out")"
echo "ok: Quit ends the album with status 0"

# No session bus: the album plays without.
DBUS_SESSION_BUS_ADDRESS=unix:path=$WORK/no-bus "$TINVALE" -C "$WORK/album" >"$WORK/app.out" 2>"$WORK/app.err" &
APP=$!
wait_for "the window without a bus" find_window
sleep 1
kill -0 "$APP" 2>/dev/null || fail "the album ended without a bus"
xdotool windowfocus --sync "$WID"
for _ in 1 2 3 4 5; do
    xdotool keydown Escape
    sleep 0.3
    xdotool keyup Escape
    timeout 2 tail --pid="$APP" -f /dev/null && break
done
wait "$APP"
status=$?
APP=
[ "$status" -eq 0 ] || fail "status $status without a bus"
echo "ok: without a session bus the album plays"
