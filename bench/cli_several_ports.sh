#!/bin/bash
# How long `varnel-cli import` takes on eight paced simulated devices at
# once against the same import on one of them. The runs are interleaved
# (one, eight, one, eight, ...) so that the machine's load falls on both
# alike; prints min/median/max of each in seconds, and min/median/max of
# the ratio eight / one taken within each interleaved pair.
#
#   bash bench/cli_several_ports.sh [BUILD_DIR]      (RUNS=5 BAUD=9600)
set -euo pipefail

build=${1:-build}
runs=${RUNS:-5}
baud=${BAUD:-9600}
cli=$build/cli/varnel-cli
devsim=$build/devsim/varnel-devsim
profile=$(dirname "$0")/../devsim/default.profile

tmp=$(mktemp -d)
# The devices' stored values go to a RAM disk where there is one: their
# stores' syncs would otherwise share the disk with the imports' backups
# and journal.
devstate=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d -p "$tmp")
export XDG_CONFIG_HOME=$tmp/config XDG_STATE_HOME=$tmp/state
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp" "$devstate"
}
trap cleanup EXIT

ports=()
for com in 61 62 63 64 65 66 67 68; do
    "$devsim" --com "$com" --profile "$profile" --state "$devstate/com$com.state" --fresh \
        --baud "$baud" > "$tmp/devsim$com.out" 2>&1 &
    pids+=($!)
    ports+=("COM$com")
done
for com in 61 62 63 64 65 66 67 68; do
    for _ in $(seq 200); do
        grep -q ready "$tmp/devsim$com.out" && break
        sleep 0.05
    done
done

printf '[PARAM]\r\ninterval=0078\r\nnote=6f6b\r\nvolume=0064\r\n' > "$tmp/line.ini"
all=$(IFS=,; echo "${ports[*]}")

elapsed() {
    local start end
    start=$(date +%s%N)
    "$cli" --no-backup import "$@" "$tmp/line.ini" > /dev/null 2>&1
    end=$(date +%s%N)
    echo "scale=3; ($end - $start) / 1000000000" | bc
}

one=()
eight=()
for _ in $(seq "$runs"); do
    one+=("$(elapsed COM61)")
    eight+=("$(elapsed "$all")")
done

stats() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "%s %s %s", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
read -r min1 med1 max1 <<< "$(stats "${one[@]}")"
read -r min8 med8 max8 <<< "$(stats "${eight[@]}")"
echo "import at $baud baud, $runs runs each, seconds (min median max)"
echo "  one device:    $min1 $med1 $max1"
echo "  eight devices: $min8 $med8 $max8"
ratios=()
for i in "${!one[@]}"; do ratios+=("$(echo "scale=4; ${eight[$i]} / ${one[$i]}" | bc)"); done
read -r minr medr maxr <<< "$(stats "${ratios[@]}")"
echo "  ratio of medians (eight / one): $(echo "scale=2; $med8 / $med1" | bc)"
echo "  eight / one per pair (min median max): $minr $medr $maxr"
