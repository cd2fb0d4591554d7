#!/usr/bin/env bash
# Import's read of a large parameter file against plain reads of the same
# file, interleaved, with wall time and peak memory from /usr/bin/time; and
# a whole `varnel-cli --no-backup import` of the same file into a simulated
# device (the device read, the file read, the writes, the store and the
# read back), for the peak memory of the whole process; then the two ways the
# import is reviewed before it writes: `varnel-cli import --dry-run` (the
# device read, the file read, the changes printed) and the window's review
# (the file read, then the changes and the counts of the file's other keys,
# through `varnel-bench-import --review`).
#
#   bash bench/import_bench.sh [BENCH_BINARY [ROUNDS [OTHER_BENCH_BINARY [OTHER_CLI]]]]
#
# BENCH_BINARY defaults to build/bench/varnel-bench-import; varnel-cli and
# varnel-devsim are taken from the same build tree. OTHER_BENCH_BINARY
# is the same program built from another revision, run in the same rounds
# ("import read" and "review" only; a build from before --review existed
# prints its usage for "review"). OTHER_CLI is varnel-cli built from another
# revision, whose `import --dry-run` runs in the same rounds against the same
# device. Files go to a temporary directory: a 100 MB one (over the 64 MB
# import limit) and a 60 MB one (under it), each a [PARAM] section of
# 64-character filler keys with the table's keys at its end, and the 60 MB
# short-key file (see below). Each round runs every command once in turn;
# ratios are taken within a round and given as min / median / max.
set -euo pipefail

bench=${1:-build/bench/varnel-bench-import}
rounds=${2:-5}
other=${3:-}
other_cli=${4:-}
tree=$(cd "$(dirname "$bench")/.." && pwd)
cli=$tree/cli/varnel-cli
devsim=$tree/devsim/varnel-devsim
work=$(mktemp -d)
device_pid=""
cleanup() {
    [[ -n $device_pid ]] && kill "$device_pid" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$bench" --make "$work/100mb.ini" 100
"$bench" --make "$work/60mb.ini" 60
# The short-key file: 800 000 keys of eight characters, the length of some
# of the table's names, then one of them (a bench built before
# --make-short existed gets the 60 MB file's name and is skipped for it).
"$bench" --make-short "$work/short.ini" 800000 || true

# A simulated device for the whole-process runs, under its own port name.
com=""
if [[ -x $cli && -x $devsim ]]; then
    export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" VARNEL_LOCK_DIR="$work/locks"
    mkdir -p "$XDG_CONFIG_HOME/varnel/ports" "$VARNEL_LOCK_DIR"
    com=77  # the port directory and the lock directory are this run's own
    "$devsim" --com "$com" --state "$work/device.state" --fresh >"$work/devsim.out" 2>&1 &
    device_pid=$!
    for _ in $(seq 1000); do
        grep -q ready "$work/devsim.out" 2>/dev/null && break
        sleep 0.01
    done
    grep -q ready "$work/devsim.out" || com=""
fi

# Prints "seconds kilobytes" of one run.
measure() {
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1 || true
    tail -1 "$work/time"  # after a "Command exited with non-zero status" line
}

# min, median and max of numbers, one a line
stats() {
    sort -g | awk '{ v[NR] = $1 } END { printf "%s %s %s", v[1], v[int((NR + 1) / 2)], v[NR] }'
}

summary() {  # name, then lines of "seconds kilobytes"
    local name=$1
    shift
    local times memories
    times=$(printf '%s\n' "$@" | cut -d' ' -f1 | stats)
    memories=$(printf '%s\n' "$@" | cut -d' ' -f2 | stats)
    printf '%-28s time min/med/max %s s   peak RSS min/med/max %s KB\n' "$name" "$times" "$memories"
}

# Wall time in seconds of one run, finer than /usr/bin/time's hundredths.
seconds() {
    local a b
    a=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    b=$(date +%s%N)
    echo "scale=6; ($b - $a) / 1000000000" | bc
}

ratios() {  # name, then "numerator denominator" lines
    local name=$1
    shift
    printf '%-28s min/med/max %s\n' "$name" \
        "$(printf '%s\n' "$@" | awk '$2 > 0 { printf "%.2f\n", $1 / $2 }' | stats)"
}

# This build's runs over the other build's, time and peak RSS each, the
# ratio taken within each round: NAME, this build's "seconds kilobytes"
# lines, "--", the other's.
versus() {
    local name=$1 mine=() theirs=()
    shift
    while [[ $1 != -- ]]; do mine+=("$1"); shift; done
    shift
    theirs=("$@")
    local column label
    for column in 1 2; do
        label=$([[ $column == 1 ]] && echo time || echo RSS)
        ratios "$name $label / other" "$(paste -d' ' \
            <(printf '%s\n' "${mine[@]}" | cut -d' ' -f"$column") \
            <(printf '%s\n' "${theirs[@]}" | cut -d' ' -f"$column"))"
    done
}

echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
for file in 100mb 60mb short; do
    path="$work/$file.ini"
    [[ -s $path ]] || continue
    cat "$path" >/dev/null  # in the page cache for every run alike
    cat_runs=() wc_runs=() import_runs=() whole_runs=() other_runs=() cli_runs=()
    dry_runs=() review_runs=() other_review_runs=() other_dry_runs=()
    import_wc=() cli_wc=()
    for ((i = 0; i < rounds; ++i)); do
        cat_runs+=("$(measure cat "$path")")
        wc_runs+=("$(measure wc -l "$path")")
        import_runs+=("$(measure "$bench" "$path")")
        whole_runs+=("$(measure "$bench" --whole "$path")")
        review_runs+=("$(measure "$bench" --review "$path")")
        if [[ -n $other ]]; then
            other_runs+=("$(measure "$other" "$path")")
            other_review_runs+=("$(measure "$other" --review "$path")")
        fi
        if [[ -n $com ]]; then
            cli_runs+=("$(measure "$cli" --no-backup import "COM$com" "$path")")
            dry_runs+=("$(measure "$cli" --no-backup import --dry-run "COM$com" "$path")")
            if [[ -n $other_cli ]]; then
                other_dry_runs+=("$(measure "$other_cli" --no-backup import --dry-run "COM$com" \
                    "$path")")
            fi
        fi
        # Side by side at a finer grain: the import's read, then wc -l.
        read_s=$(seconds "$bench" "$path")
        wc_s=$(seconds wc -l "$path")
        import_wc+=("$read_s $wc_s")
    done
    echo "== $file ($(stat -c %s "$path") bytes), $rounds rounds"
    echo "import read: $("$bench" "$path")"
    echo "review: $("$bench" --review "$path")"
    summary "cat FILE >/dev/null" "${cat_runs[@]}"
    summary "wc -l FILE" "${wc_runs[@]}"
    summary "import read" "${import_runs[@]}"
    summary "section read, no limit" "${whole_runs[@]}"
    if [[ -n $other ]]; then summary "other: import read" "${other_runs[@]}"; fi
    summary "review (import read too)" "${review_runs[@]}"
    if [[ -n $other ]]; then
        summary "other: review" "${other_review_runs[@]}"
        versus "review" "${review_runs[@]}" -- "${other_review_runs[@]}"
    fi
    if [[ -n $com ]]; then
        summary "varnel-cli import" "${cli_runs[@]}"
        summary "varnel-cli import --dry-run" "${dry_runs[@]}"
        if [[ -n $other_cli ]]; then
            summary "other: import --dry-run" "${other_dry_runs[@]}"
            versus "dry-run" "${dry_runs[@]}" -- "${other_dry_runs[@]}"
        fi
    fi
    ratios "import read / wc -l" "${import_wc[@]}"
done
