#!/usr/bin/env bash
# Builds the fuzzing configuration (Clang, address and behaviour checkers,
# coverage) into build-fuzz/ and runs every libFuzzer harness for SECONDS
# (default 60) over a copy of its seed corpus, then prints one line per
# harness: executions, coverage (edges "cov", features "ft"), corpus size and
# what it found. The seeds in fuzz/corpus/ are left as they are.
#
#   bash scripts/fuzz.sh [SECONDS] [HARNESS ...]    e.g. scripts/fuzz.sh 600 sequencer
#
#   VARNEL_FUZZ_BUILD_DIR  build directory (default build-fuzz)
#   VARNEL_FUZZ_PARALLEL   harnesses run side by side (default: the CPU count)
#   VARNEL_FUZZ_OUT        logs and findings (default <build>/fuzz-out)
#
# A finding (crash, broken invariant, leak, time-out, memory blow-up) is kept
# as <out>/<harness>/crash-* etc. and makes the script end with status 1;
# replay it with: <build>/fuzz/varnel-fuzz-<harness> <file>.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: scripts/fuzz.sh [SECONDS] [HARNESS ...]" >&2
  exit 2
fi
build=${VARNEL_FUZZ_BUILD_DIR:-$root/build-fuzz}
parallel=${VARNEL_FUZZ_PARALLEL:-$(nproc)}
out=${VARNEL_FUZZ_OUT:-$build/fuzz-out}

harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for dir in "$root"/fuzz/corpus/*/; do harnesses+=("$(basename "$dir")"); done
fi

source "$root/scripts/ccache-env.sh"
source "$root/scripts/build-tools.sh"
build_tool_args "$build"
CXX=${VARNEL_FUZZ_CXX:-clang++} cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARNEL_BUILD_FUZZ=ON -DVARNEL_BUILD_APP=OFF -DVARNEL_BUILD_TESTS=OFF \
  -DVARNEL_BUILD_BENCH=OFF "${ccache_args[@]}" "${build_tool_args[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${harnesses[@]/#/varnel-fuzz-}"

rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One harness: fresh working corpus seeded from the repository.
run_one() {
  local name=$1
  local binary="$build/fuzz/varnel-fuzz-$name"
  local extra=()
  # The receive harness builds frames longer than the default input limit.
  if [ "$name" = protocol ]; then extra=(-max_len=20000); fi
  mkdir -p "$work/$name" "$out/$name"
  local status=0
  "$binary" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    "${extra[@]}" -artifact_prefix="$out/$name/" "$work/$name" "$root/fuzz/corpus/$name" \
    >"$out/$name.log" 2>&1 || status=$?
  echo "$status" >"$out/$name.status"
}

running=0
for name in "${harnesses[@]}"; do
  if [ ! -d "$root/fuzz/corpus/$name" ]; then
    echo "fuzz: no corpus for '$name' (fuzz/corpus/$name)" >&2
    exit 2
  fi
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

failed=0
printf '%-16s %12s %8s %8s %8s  %s\n' harness executions cov ft corpus result
for name in "${harnesses[@]}"; do
  log="$out/$name.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  status_line=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$status_line")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$status_line")
  corp=$(sed -n 's/.* corp: \([0-9]*\/[0-9A-Za-z]*\).*/\1/p' <<<"$status_line")
  findings=$(find "$out/$name" -maxdepth 1 -type f \
    \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | sort)
  result=ok
  if [ -n "$findings" ] || [ "$(cat "$out/$name.status")" != 0 ]; then
    result="FOUND: $(tr '\n' ' ' <<<"${findings:-exit status $(cat "$out/$name.status")}")"
    failed=1
  fi
  printf '%-16s %12s %8s %8s %8s  %s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" \
    "${corp:-?}" "$result"
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz: findings above; logs in $out" >&2
  for name in "${harnesses[@]}"; do
    if [ "$(cat "$out/$name.status")" != 0 ]; then
      echo "---- $name" >&2
      grep -E -A8 'invariant broken|ERROR|SUMMARY' "$out/$name.log" | head -40 >&2 || true
    fi
  done
  exit 1
fi
echo "fuzz: ${#harnesses[@]} harnesses, ${seconds} s each, no findings"
