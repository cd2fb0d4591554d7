#!/bin/bash
# Units per hour of `varnel-cli station` when eight paced simulated devices
# are plugged in at once, against one unit alone. Each run starts a station
# (--units 8 or --units 1), waits until it watches, plugs the devices in
# (fresh state, so every unit is written) and times until the station ends.
# The runs are interleaved (one, eight, one, eight, ...) so that the
# machine's load falls on both alike; prints min/median/max seconds of each,
# the units per hour of the medians, and the ratio of units per hour of
# each pair of neighbouring runs (eight / one) as min/median/max.
#
#   bash bench/station_bench.sh [BUILD_DIR]      (RUNS=5 BAUD=9600)
set -euo pipefail

build=${1:-build}
runs=${RUNS:-5}
baud=${BAUD:-9600}
cli=$build/cli/varnel-cli
devsim=$build/devsim/varnel-devsim
profile=$(dirname "$0")/../devsim/default.profile

tmp=$(mktemp -d)
export XDG_CONFIG_HOME=$tmp/config XDG_STATE_HOME=$tmp/state VARNEL_LOCK_DIR=$tmp
mkdir -p "$XDG_CONFIG_HOME"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

printf '[PARAM]\r\ninterval=0078\r\nnote=6f6b\r\nvolume=0064\r\n' > "$tmp/line.ini"

# One station run with `count` devices; prints its seconds.
elapsed() {
    local count=$1 start end station com
    rm -f "$tmp/station.err"
    "$cli" station --units "$count" "$tmp/line.ini" > "$tmp/station.out" 2> "$tmp/station.err" &
    station=$!
    for _ in $(seq 400); do
        grep -q "waiting for devices" "$tmp/station.err" 2>/dev/null && break
        sleep 0.05
    done
    start=$(date +%s%N)
    pids=()
    for com in $(seq 61 $((60 + count))); do
        "$devsim" --com "$com" --profile "$profile" --state "$tmp/com$com.state" --fresh \
            --baud "$baud" > "$tmp/devsim$com.out" 2>&1 &
        pids+=($!)
    done
    wait "$station" || { cat "$tmp/station.out" "$tmp/station.err" >&2; exit 1; }
    end=$(date +%s%N)
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    pids=()
    rm -f "$tmp"/com*.state
    echo "scale=3; ($end - $start) / 1000000000" | bc
}

one=()
eight=()
for _ in $(seq "$runs"); do
    one+=("$(elapsed 1)")
    eight+=("$(elapsed 8)")
done

stats() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "%s %s %s", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
read -r min1 med1 max1 <<< "$(stats "${one[@]}")"
read -r min8 med8 max8 <<< "$(stats "${eight[@]}")"
uph1=$(echo "scale=0; 3600 / $med1" | bc)
uph8=$(echo "scale=0; 8 * 3600 / $med8" | bc)
echo "station at $baud baud, $runs runs each, seconds from plug-in to the last line (min median max)"
echo "  one unit:    $min1 $med1 $max1   ($uph1 units per hour)"
echo "  eight units: $min8 $med8 $max8   ($uph8 units per hour)"
ratios=()
for i in $(seq 0 $((runs - 1))); do
    ratios+=("$(echo "scale=3; 8 * ${one[$i]} / ${eight[$i]}" | bc)")
done
read -r minr medr maxr <<< "$(stats "${ratios[@]}")"
echo "  ratio of units per hour (eight at once / one at a time), each pair: $minr $medr $maxr (min median max)"
echo "  ratio of the medians: $(echo "scale=2; $uph8 / $uph1" | bc)"
