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
#   bash bench/window_start.sh [BUILD_DIR] [REPS]     (default build/, 41)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
reps=${2:-41}
wstart=$build/bench/varnel-bench-window-start
empty=$build/bench/varnel-bench-empty-dialog
varnel=$build/app/varnel
for f in "$wstart" "$empty" "$varnel"; do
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
    "$varnel" >/dev/null 2>&1 &
    v=$!
    id=$(xdotool search --sync --name 'Varnel1.1' 2>/dev/null | head -1 || true)
    [ -n "$id" ] && size=$(xdotool getwindowgeometry "$id" | awk '/Geometry/ {print $2}')
    kill $v 2>/dev/null; wait $v 2>/dev/null || true
fi

for _ in $(seq "$reps"); do
    read -r l lcpu < <("$wstart" --cpu "$empty" --label --size "$size" 2>/dev/null)
    read -r w wcpu < <("$wstart" --cpu "$varnel" 2>/dev/null)
    [ -n "$l" ] && [ -n "$w" ] && [ -n "$lcpu" ] && [ -n "$wcpu" ] || continue
    echo "scale=4; $w / $l" | bc >>"$work/ratio"
    echo "scale=4; $wcpu / $lcpu" | bc >>"$work/cpuratio"
    echo "$w" >>"$work/varnel"
    echo "$l" >>"$work/label"
    echo "$wcpu" >>"$work/varnelcpu"
    echo "$lcpu" >>"$work/labelcpu"
    # To the first drawn frame (the first damage of the mapped window).
    lf=$("$wstart" --frame "$empty" --label --size "$size" 2>/dev/null)
    wf=$("$wstart" --frame "$varnel" 2>/dev/null)
    [ -n "$lf" ] && [ -n "$wf" ] && echo "scale=4; $wf / $lf" | bc >>"$work/frameratio"
done
stats() { sort -g | awk '{v[NR]=$1} END {printf "%.2f / %.2f / %.2f (n=%d)", v[1], v[int((NR+1)/2)], v[NR], NR}'; }
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
echo "# window size $size, $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "window start / QDialog $size with one Chinese label (min / median / max): $(stats <"$work/ratio")"
echo "medians, us: varnel $(median <"$work/varnel") | one label $(median <"$work/label")"
echo "CPU to map, varnel / one label (min / median / max): $(stats <"$work/cpuratio")"
echo "CPU medians, us: varnel $(median <"$work/varnelcpu") | one label $(median <"$work/labelcpu")"
if [ -s "$work/frameratio" ]; then
    echo "first drawn frame, varnel / one label (min / median / max): $(stats <"$work/frameratio")"
fi
