#!/usr/bin/env bash
# The whole test suite from a fresh machine: installs what is missing, then
#   1. builds build/ and runs every test with CTest, then builds the Debian
#      packages in build-package/ and runs lintian on them;
#   2. builds build-asan/ with the address and behaviour checkers (gcc) and
#      runs every test again;
#   3. builds build-tsan/ with the thread checker and runs every test but
#      the window's (Qt is not built with the checker, so its threads would
#      only give false reports);
#   4. builds build-fuzz/ (clang) and runs every fuzz harness over its seed
#      corpus for VARNEL_FUZZ_SECONDS seconds each (default 20).
# The plain build comes first, so that an ordinary failure shows early; the
# first stage that fails ends the run. Every build compiles through ccache
# (scripts/ccache-env.sh), so a second run compiles only what changed; the
# cache's hit rate for this run is printed at the end.
#
#   bash scripts/test.sh                                 all of them (CI runs this)
#   bash scripts/test.sh --sanitize=address,undefined    stage 2 only
#   bash scripts/test.sh --sanitize=thread               stage 3 only
#   bash scripts/test.sh --fuzz[=SECONDS]                stage 4 only
#   VARNEL_TEST_QUICK=1 bash scripts/test.sh             stage 1 only
#   VARNEL_TEST_JOBS=N                                   tests run at once (default: twice the cores)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNEL_BUILD_DIR:-$root/build}
jobs=${VARNEL_JOBS:-$(nproc)}
# Most tests wait on a simulated device's pacing, a timer or a child
# process, not on a processor: twice as many run at once as there are cores.
test_jobs=${VARNEL_TEST_JOBS:-$((jobs * 2))}

stages=(plain package asan tsan fuzz)
fuzz_seconds=${VARNEL_FUZZ_SECONDS:-20}
for arg in "$@"; do
  case "$arg" in
    --sanitize=address,undefined | --sanitize=undefined,address | --sanitize=address)
      stages=(asan) ;;
    --sanitize=thread) stages=(tsan) ;;
    --fuzz) stages=(fuzz) ;;
    --fuzz=*) stages=(fuzz); fuzz_seconds=${arg#--fuzz=} ;;
    *)
      echo "usage: scripts/test.sh [--sanitize=address,undefined|--sanitize=thread|--fuzz[=SECONDS]]" >&2
      exit 2 ;;
  esac
done
if [ $# -eq 0 ] && [ -n "${VARNEL_TEST_QUICK:-}" ]; then stages=(plain); fi

bash "$root/scripts/install-deps.sh"
source "$root/scripts/ccache-env.sh"

stage() { echo "==== test: $* ($(date -u +%H:%M:%S))"; }

# The counts start at zero, so that the hit rate printed at the end is this
# run's (the cached results stay).
cache_stats() {
  if [ ${#ccache_args[@]} -gt 0 ]; then
    echo "==== compiler cache ($CCACHE_DIR), this run:"
    ccache --show-stats
  fi
}
if [ ${#ccache_args[@]} -gt 0 ]; then ccache --zero-stats >/dev/null; fi
trap cache_stats EXIT

# --- checked builds: sanitizers and fuzzing ---------------------------------
# A finding ends the program that met it with an error, so the test fails.
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
# Third-party leaks only, each with its reason; none of Varnel's own.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0}

# Configures and builds a checked tree, then runs CTest in it.
checked_run() {
  local dir=$1 sanitize=$2
  shift 2
  VARNEL_BUILD_DIR="$dir" bash "$root/scripts/build.sh" -DVARNEL_SANITIZE="$sanitize" \
    -DVARNEL_BUILD_BENCH=OFF "$@"
  (cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$test_jobs" --timeout 600)
}
# --- end of checked builds ---------------------------------------------------

for s in "${stages[@]}"; do
  case "$s" in
    plain)
      stage "build/ and every test"
      bash "$root/scripts/build.sh"
      (cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$test_jobs" --timeout 300)
      ;;
    package)
      stage "build-package/: the Debian packages and lintian"
      bash "$root/scripts/package.sh"
      ;;
    asan)
      stage "build-asan/: every test with the address and behaviour checkers"
      checked_run "$root/build-asan" address,undefined
      ;;
    tsan)
      stage "build-tsan/: every test but the window's with the thread checker"
      checked_run "$root/build-tsan" thread -DVARNEL_BUILD_APP=OFF
      ;;
    fuzz)
      stage "build-fuzz/: every fuzz harness, ${fuzz_seconds} s each"
      bash "$root/scripts/fuzz.sh" "$fuzz_seconds"
      ;;
  esac
done
stage "done: ${stages[*]}"
