#!/usr/bin/env bash
# Import's read of a large parameter file against plain reads of the same
# file, interleaved, with wall time and peak memory from /usr/bin/time.
#
#   bash bench/import_bench.sh [BENCH_BINARY [ROUNDS [OTHER_BENCH_BINARY]]]
#
# BENCH_BINARY defaults to build/bench/varnel-bench-import; OTHER_BENCH_BINARY
# is the same program built from another revision, run in the same rounds
# ("import read" only). Files go to a
# temporary directory: a 100 MB one (over the 64 MB import limit) and a
# 60 MB one (under it), each a [PARAM] section of filler keys with the
# table's keys at its end.
set -euo pipefail

bench=${1:-build/bench/varnel-bench-import}
rounds=${2:-5}
other=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bench" --make "$work/100mb.ini" 100
"$bench" --make "$work/60mb.ini" 60

# Prints "seconds kilobytes" of one run.
measure() {
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1 || true
    cat "$work/time"
}

# min, median and max of numbers, one a line
stats() {
    sort -n | awk '{ v[NR] = $1 } END { printf "%s %s %s", v[1], v[int((NR + 1) / 2)], v[NR] }'
}

summary() {  # name, then lines of "seconds kilobytes"
    local name=$1
    shift
    local times memories
    times=$(printf '%s\n' "$@" | cut -d' ' -f1 | stats)
    memories=$(printf '%s\n' "$@" | cut -d' ' -f2 | stats)
    printf '%-22s time min/med/max %s s   peak RSS min/med/max %s KB\n' "$name" "$times" "$memories"
}

for file in 100mb 60mb; do
    path="$work/$file.ini"
    cat_runs=() wc_runs=() import_runs=() whole_runs=() other_runs=()
    for ((i = 0; i < rounds; ++i)); do
        cat_runs+=("$(measure cat "$path")")
        wc_runs+=("$(measure wc -l "$path")")
        import_runs+=("$(measure "$bench" "$path")")
        whole_runs+=("$(measure "$bench" --whole "$path")")
        if [[ -n $other ]]; then other_runs+=("$(measure "$other" "$path")"); fi
    done
    echo "== $file ($(stat -c %s "$path") bytes), $rounds rounds"
    echo "import read: $("$bench" "$path")"
    summary "cat FILE >/dev/null" "${cat_runs[@]}"
    summary "wc -l FILE" "${wc_runs[@]}"
    summary "import read" "${import_runs[@]}"
    summary "section read, no limit" "${whole_runs[@]}"
    if [[ -n $other ]]; then summary "other: import read" "${other_runs[@]}"; fi
done
