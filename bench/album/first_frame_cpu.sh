#!/bin/bash
# first_frame_cpu.sh ALBUM RUNS TINVALE [TINVALE...] -- the CPU time of a headless run of the
# album that ends after its first frame (--seconds 0.001: start, the title page, one frame,
# shutdown), whole process as perf stat's task-clock counts it, and its page faults. The
# programs take turns RUNS times, so that a change in the machine's load falls on all of them;
# prints the smallest, median and largest time of each with the load average. Needs perf.
set -u
if [ $# -lt 3 ]; then
    echo "usage: $0 ALBUM RUNS TINVALE [TINVALE...]" >&2
    exit 2
fi
album=$1 runs=$2
shift 2
command -v perf >/dev/null || { echo "perf is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)   $runs runs each"
for ((r = 0; r < runs; ++r)); do
    for i in $(seq 0 $(($# - 1))); do
        program=${*:$((i + 1)):1}
        perf stat -x, -e task-clock,page-faults "$program" -C "$album" --headless --seconds 0.001 \
            2>"$work/stat" >/dev/null
        echo "$(grep task-clock "$work/stat" | cut -d, -f1) $(grep page-faults "$work/stat" | cut -d, -f1)" >>"$work/run_$i"
    done
done
for i in $(seq 0 $(($# - 1))); do
    sort -n "$work/run_$i" | awk -v name="${*:$((i + 1)):1}" '
        { t[NR] = $1; f = $2 }
        END { printf "%-40s min %6.1f  median %6.1f  max %6.1f ms   %d page faults\n",
                     name, t[1], t[int((NR + 1) / 2)], t[NR], f }'
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
