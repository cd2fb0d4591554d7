#!/usr/bin/env bash
# The window's start against its yardstick, side by side: varnel, and a
# QDialog of the same size showing one line of Chinese text, each from fork
# and exec to the map of its window (varnel-bench-window-start), taken in
# turn on one Xvfb so the host's load falls on both alike. Prints the ratio
# varnel / yardstick as min / median / max over REPS pairs, and both medians;
# then the same for the CPU time each had run by its map, which a busy host
# inflates much less than the wall time, and the ratio of the times to the
# first drawn frame.
#
# With BEFORE_DIR, the varnel of a second build is measured in the same
# repetitions, the two builds taking turns at coming first, each against
# the yardstick of its repetition; the figures are printed for both.
#
#   bash bench/window_start.sh [BUILD_DIR] [REPS] [BEFORE_DIR]   (default build/, 41)
#
# Run the whole script under `taskset -c CPUS` to pin the programs and the
# X server alike.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
reps=${2:-41}
before=${3:-}
wstart=$build/bench/varnel-bench-window-start
empty=$build/bench/varnel-bench-empty-dialog
varnels=("$build/app/varnel")
names=("$build")
if [ -n "$before" ]; then
    varnels=("$before/app/varnel" "$build/app/varnel")
    names=("$before (before)" "$build")
fi
for f in "$wstart" "$empty" "${varnels[@]}"; do
    [ -x "$f" ] || { echo "missing $f (build with bench)" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb missing (apt-get install xvfb)" >&2; exit 1; }

work=$(mktemp -d)
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
sleep 1
# No port: the window's start alone, not a device's.
export XDG_CONFIG_HOME=$work/config DISPLAY=$display

# The window's size on this display, which the yardstick takes.
size=881x614
if command -v xdotool >/dev/null; then
    "${varnels[-1]}" >/dev/null 2>&1 &
    v=$!
    id=$(xdotool search --sync --name 'Varnel1.1' 2>/dev/null | head -1 || true)
    [ -n "$id" ] && size=$(xdotool getwindowgeometry "$id" | awk '/Geometry/ {print $2}')
    kill $v 2>/dev/null; wait $v 2>/dev/null || true
fi

for rep in $(seq "$reps"); do
    read -r l lcpu < <("$wstart" --cpu "$empty" --label --size "$size" 2>/dev/null)
    lf=$("$wstart" --frame "$empty" --label --size "$size" 2>/dev/null)
    [ -n "$l" ] && [ -n "$lcpu" ] || continue
    echo "$l" >>"$work/label"
    echo "$lcpu" >>"$work/labelcpu"
    order=("${!varnels[@]}")
    [ $((rep % 2)) = 0 ] && [ ${#varnels[@]} = 2 ] && order=(1 0)
    for i in "${order[@]}"; do
        read -r w wcpu < <("$wstart" --cpu "${varnels[$i]}" 2>/dev/null)
        [ -n "$w" ] && [ -n "$wcpu" ] || continue
        echo "scale=4; $w / $l" | bc >>"$work/ratio$i"
        echo "scale=4; $wcpu / $lcpu" | bc >>"$work/cpuratio$i"
        echo "$w" >>"$work/varnel$i"
        echo "$wcpu" >>"$work/varnelcpu$i"
        # To the first drawn frame (the first damage of the mapped window).
        wf=$("$wstart" --frame "${varnels[$i]}" 2>/dev/null)
        [ -n "$lf" ] && [ -n "$wf" ] && echo "scale=4; $wf / $lf" | bc >>"$work/frameratio$i"
        [ -n "$wf" ] && echo "$wf" >>"$work/varnelframe$i"
    done
    [ -n "$lf" ] && echo "$lf" >>"$work/labelframe"
done
stats() { sort -g | awk '{v[NR]=$1} END {printf "%.2f / %.2f / %.2f (n=%d)", v[1], v[int((NR+1)/2)], v[NR], NR}'; }
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
echo "# window size $size, $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
for i in "${!varnels[@]}"; do
    [ ${#varnels[@]} = 2 ] && echo "## ${names[$i]}"
    echo "window start / QDialog $size with one Chinese label (min / median / max): $(stats <"$work/ratio$i")"
    echo "medians, us: varnel $(median <"$work/varnel$i") | one label $(median <"$work/label")"
    echo "CPU to map, varnel / one label (min / median / max): $(stats <"$work/cpuratio$i")"
    echo "CPU medians, us: varnel $(median <"$work/varnelcpu$i") | one label $(median <"$work/labelcpu")"
    if [ -s "$work/frameratio$i" ]; then
        echo "first drawn frame, varnel / one label (min / median / max): $(stats <"$work/frameratio$i")"
        echo "first drawn frame medians, us: varnel $(median <"$work/varnelframe$i") | one label $(median <"$work/labelframe")"
    fi
done
