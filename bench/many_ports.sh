#!/usr/bin/env bash
# The many-ports figures of bench/run.sh alone: paced imports in one
# process on 8, 32 and 64 ports against one alone, each build against its
# own 64 simulated devices (115200 baud, COM50-COM113, a port directory of
# its own), the builds interleaved within each repetition. Prints each
# figure as min / median / max of the ratios, and the load before and after.
#
#   bash bench/many_ports.sh [--reps N] [--before BUILD_DIR]... [BUILD_DIR]
#
# CLI_CPUS and DEV_CPUS (taskset lists, e.g. 5-14 and 0-4) pin the program
# and the devices to cores of their own; unset, nothing is pinned.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
reps=7
befores=()
after="$here/build-bench"
while [ $# -gt 0 ]; do
    case "$1" in
        --reps) reps=$2; shift 2 ;;
        --before) befores+=("$(cd "$2" && pwd)"); shift 2 ;;
        *) after=$(cd "$1" && pwd); shift ;;
    esac
done
builds=("${befores[@]}" "$after")
# taskset execs what it runs, so a device's $! is the device itself and
# the clean-up below ends it.
cli_pin=()
dev_pin=()
[ -n "${CLI_CPUS:-}" ] && cli_pin=(taskset -c "$CLI_CPUS")
[ -n "${DEV_CPUS:-}" ] && dev_pin=(taskset -c "$DEV_CPUS")

work=$(mktemp -d)
devstate=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d -p "$work")
# STATE_DIR puts the journal and the backups elsewhere (a RAM disk, to see
# what the syncs cost); by default they are on the disk of the temporary directory.
export XDG_STATE_HOME="${STATE_DIR:-$work}/state"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work" "$devstate" "${STATE_DIR:+$STATE_DIR/state}"
}
trap cleanup EXIT

config() { echo "$work/many$1"; }
for i in "${!builds[@]}"; do
    mkdir -p "$(config "$i")/varnel/ports"
    for k in $(seq 50 113); do
        f="$work/devsim$i.$k"
        XDG_CONFIG_HOME=$(config "$i") "${dev_pin[@]}" "${builds[$i]}/devsim/varnel-devsim" \
            --com "$k" --profile "$here/devsim/default.profile" \
            --state "$devstate/com$i.$k.state" --fresh --baud 115200 >"$f.out" 2>"$f.err" &
        pids+=($!)
    done
done
for i in "${!builds[@]}"; do
    for k in $(seq 50 113); do
        for _ in $(seq 1000); do
            grep -q ready "$work/devsim$i.$k.out" 2>/dev/null && break
            sleep 0.01
        done
    done
done
XDG_CONFIG_HOME=$(config 0) "$after/cli/varnel-cli" export COM50 "$work/import.ini" >/dev/null

now_ns() { date +%s%N; }
stats() {
    sort -g | awk '{v[NR]=$1} END {printf "%.2f / %.2f / %.2f", v[1], v[int((NR+1)/2)], v[NR]}'
}
echo "# many ports, $(date -u '+%Y-%m-%d %H:%M UTC'), reps $reps, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "# pinned: program ${CLI_CPUS:-no}, devices ${DEV_CPUS:-no}"
for i in "${!builds[@]}"; do echo "# build $i: ${builds[$i]}"; done
for _ in $(seq "$reps"); do
    for i in "${!builds[@]}"; do
        one=""
        for n in 1 8 32 64; do
            a=$(now_ns)
            XDG_CONFIG_HOME=$(config "$i") "${cli_pin[@]}" "${builds[$i]}/cli/varnel-cli" \
                import "$(seq -s, -f 'COM%g' 50 $((49 + n)))" "$work/import.ini" >/dev/null 2>&1
            t=$(( $(now_ns) - a ))
            echo "scale=1; $t / 1000000" | bc >>"$work/ms$n.$i"
            [ -z "$one" ] && one=$t
            echo "scale=4; $t / $one" | bc >>"$work/r$n.$i"
        done
    done
done
for n in 8 32 64; do
    row="$n ports: paced imports in one process / one"
    for i in "${!builds[@]}"; do row="$row | build $i $(stats <"$work/r$n.$i")"; done
    echo "$row"
done
row="ms, one port ; 64 ports"
for i in "${!builds[@]}"; do row="$row | build $i $(stats <"$work/ms1.$i") ; $(stats <"$work/ms64.$i")"; done
echo "$row"
echo "# load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
