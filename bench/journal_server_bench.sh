#!/bin/bash
# A station unit's time with a journal server, against the same station with
# the local journal only: eight paced simulated devices plugged in at once,
# timed from the plug-in to the eighth unit line (the units' own time; the
# process's end, when what waits is sent, is not counted). Three kinds of
# run are interleaved (local, server up, server frozen with SIGSTOP) so the
# machine's load falls on all alike; prints each kind's min/median/max
# seconds and, per run of each kind, the ratio to the run beside it:
# server up / local and server frozen / server up (min/median/max).
# The server is a private one (scripts/pg-test-server.sh in a directory of
# this run), over its Unix socket; only its processes are stopped.
#
#   bash bench/journal_server_bench.sh [BUILD_DIR]      (RUNS=5 BAUD=115200 UNITS=8)
set -euo pipefail

build=${1:-build}
runs=${RUNS:-5}
baud=${BAUD:-115200}
units=${UNITS:-8}
root=$(cd "$(dirname "$0")/.." && pwd)
cli=$build/cli/varnel-cli
devsim=$build/devsim/varnel-devsim
profile=$root/devsim/default.profile

tmp=$(mktemp -d)
pgdir=$(mktemp -d /tmp/varnel-pg-bench-XXXXXX)
export XDG_CONFIG_HOME=$tmp/config XDG_STATE_HOME=$tmp/state VARNEL_LOCK_DIR=$tmp
mkdir -p "$XDG_CONFIG_HOME"
pids=()
postmaster=
cleanup() {
    [ -n "$postmaster" ] && kill -CONT -- "-$postmaster" 2>/dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    bash "$root/scripts/pg-test-server.sh" destroy "$pgdir" || true
    rm -rf "$tmp"
}
trap cleanup EXIT

uri=$(bash "$root/scripts/pg-test-server.sh" start "$pgdir")
postmaster=$(head -1 "$pgdir/data/postmaster.pid")
# The journal's tables, made by their owner as on a line.
"$cli" journal init --journal "$uri" >/dev/null
printf '[PARAM]\r\ninterval=0078\r\nnote=6f6b\r\nvolume=0064\r\n' > "$tmp/line.ini"

# One station run of `units` devices; `journal` is empty for the local file
# alone; `freeze` stops the server for the run. Prints its seconds.
elapsed() {
    local journal=$1 freeze=$2 start end station com
    local args=(station --units "$units")
    [ -n "$journal" ] && args+=(--journal "$journal")
    rm -f "$tmp/station.err" "$tmp/station.out"
    "$cli" "${args[@]}" "$tmp/line.ini" > "$tmp/station.out" 2> "$tmp/station.err" &
    station=$!
    for _ in $(seq 400); do
        grep -q "waiting for devices" "$tmp/station.err" 2>/dev/null && break
        sleep 0.05
    done
    [ "$freeze" = 1 ] && kill -STOP -- "-$postmaster"
    start=$(date +%s%N)
    pids=()
    for com in $(seq 61 $((60 + units))); do
        "$devsim" --com "$com" --profile "$profile" --state "$tmp/com$com.state" --fresh \
            --baud "$baud" > "$tmp/devsim$com.out" 2>&1 &
        pids+=($!)
    done
    while [ "$(grep -c '^COM' "$tmp/station.out" 2>/dev/null || true)" -lt "$units" ]; do
        kill -0 "$station" 2>/dev/null || break
        sleep 0.002
    done
    end=$(date +%s%N)
    [ "$freeze" = 1 ] && kill -CONT -- "-$postmaster"
    wait "$station" || { cat "$tmp/station.out" "$tmp/station.err" >&2; exit 1; }
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    pids=()
    rm -f "$tmp"/com*.state
    echo "scale=3; ($end - $start) / 1000000000" | bc
}

local_runs=()
up_runs=()
frozen_runs=()
for _ in $(seq "$runs"); do
    local_runs+=("$(elapsed "" 0)")
    up_runs+=("$(elapsed "$uri" 0)")
    frozen_runs+=("$(elapsed "$uri" 1)")
done

stats() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "%s %s %s", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
echo "station, $units units at once at $baud baud, $runs runs each, seconds from plug-in to the last unit line (min median max)"
echo "  local journal only: $(stats "${local_runs[@]}")"
echo "  server up:          $(stats "${up_runs[@]}")"
echo "  server frozen:      $(stats "${frozen_runs[@]}")"
upRatio=()
frozenRatio=()
for i in $(seq 0 $((runs - 1))); do
    upRatio+=("$(echo "scale=3; ${up_runs[$i]} / ${local_runs[$i]}" | bc)")
    frozenRatio+=("$(echo "scale=3; ${frozen_runs[$i]} / ${up_runs[$i]}" | bc)")
done
echo "  server up / local, each run:      $(stats "${upRatio[@]}") (min median max)"
echo "  server frozen / server up, each run: $(stats "${frozenRatio[@]}") (min median max)"
