#!/bin/bash
# window_cpu.sh ALBUM SECONDS TINVALE [TINVALE...] -- the share of one core that the album's real
# window takes under Xvfb, with music (SDL's dummy audio driver, which plays in real time) and
# with --mute, vsync on and off, for each program given (before and after a change, side by
# side). Each case runs REPEATS times (default 2), the programs taking turns so that a change
# in the machine's load falls on all of them: the window is left alone for 2 s, then the
# program's user and system time (all its threads) is read over SECONDS, and so is the X
# server's. Prints one row per case with the median of the repeats, and the load average
# before and after. Needs Xvfb and xdotool; SDL_RENDER_DRIVER is software unless set.
set -u
if [ $# -lt 3 ]; then
    echo "usage: $0 ALBUM SECONDS TINVALE [TINVALE...]" >&2
    exit 2
fi
album=$1 seconds=$2
shift 2
programs=("$@")
repeats=${REPEATS:-2}
for tool in Xvfb xdotool; do command -v $tool >/dev/null || { echo "$tool is missing" >&2; exit 1; }; done
work=$(mktemp -d)
trap 'kill $xpid 2>/dev/null; rm -rf "$work"' EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null & xpid=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")" SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=${SDL_RENDER_DRIVER:-software}
hz=$(getconf CLK_TCK)

# User plus system time of a process in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# run PROGRAM VSYNC ARGS...: prints the program's and the X server's share of a core in percent.
# A start that finds no display (seen now and then on a loaded machine) is tried again.
run() {
    local program=$1 vsync=$2
    shift 2
    local app wid="" try
    for try in 1 2 3; do
        SDL_RENDER_VSYNC=$vsync "$program" -C "$album" "$@" >/dev/null 2>"$work/err" & app=$!
        for _ in $(seq 80); do
            wid=$(xdotool search --onlyvisible --name '^Tinvale #2 \(2006\)$' 2>/dev/null | tail -1)
            [ -n "$wid" ] && break
            kill -0 $app 2>/dev/null || break
            sleep 0.1
        done
        [ -n "$wid" ] && break
        kill $app 2>/dev/null
        wait $app 2>/dev/null
        echo "no window (try $try):" >&2
        cat "$work/err" >&2
    done
    [ -n "$wid" ] || return 1
    sleep 2
    local a0 x0 t0 a1 x1 t1
    a0=$(cpu_ticks $app) x0=$(cpu_ticks $xpid) t0=$(date +%s%N)
    sleep "$seconds"
    a1=$(cpu_ticks $app) x1=$(cpu_ticks $xpid) t1=$(date +%s%N)
    kill -TERM $app
    wait $app 2>/dev/null
    awk -v a=$((a1 - a0)) -v x=$((x1 - x0)) -v ns=$((t1 - t0)) -v hz="$hz" \
        'BEGIN { s = ns / 1e9; printf "%.1f %.1f\n", 100 * a / hz / s, 100 * x / hz / s }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)   renderer: $SDL_RENDER_DRIVER   $seconds s x $repeats"
printf '%-20s' "case"
for p in "${programs[@]}"; do printf '  %-28s' "$(basename "$(dirname "$p")")/$(basename "$p")"; done
echo
printf '%-20s' ""
for _ in "${programs[@]}"; do printf '  %-13s %-14s' "program %" "X server %"; done
echo
for c in "music 1" "music 0" "mute 1" "mute 0"; do
    set -- $c
    kind=$1 vsync=$2
    args=()
    [ "$kind" = mute ] && args=(--mute)
    for ((r = 0; r < repeats; ++r)); do
        for i in "${!programs[@]}"; do
            run "${programs[$i]}" "$vsync" "${args[@]}" >>"$work/case_$i" || exit 1
        done
    done
    printf '%-20s' "$kind, vsync $([ "$vsync" = 1 ] && echo on || echo off)"
    for i in "${!programs[@]}"; do
        printf '  %-13s %-14s' "$(cut -d' ' -f1 "$work/case_$i" | median)" "$(cut -d' ' -f2 "$work/case_$i" | median)"
        rm -f "$work/case_$i"
    done
    echo
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
