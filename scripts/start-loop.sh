#!/usr/bin/env bash
# Starts the Varnel window many times and counts the starts that end badly
# (a signal such as SIGABRT, or an exit status other than 0, before the
# loop ends the window itself with SIGTERM).
#
#   scripts/start-loop.sh [-n COUNT] [-p xvfb|offscreen|both] [-d]
#                         [-l SECONDS] [-b BINARY] [-o DIR]
#
#   -n COUNT    starts per platform (default 300)
#   -p WHICH    xvfb: an Xvfb of the loop's own; offscreen: Qt's offscreen
#               platform; both (default)
#   -d          start a varnel-devsim beside every window start, so a port
#               link arrives while the window starts up
#   -l SECONDS  how long a start may take before the window is ended
#               (default 2; under Xvfb the window is ended as soon as it is
#               mapped)
#   -b BINARY   the program (default build/app/varnel)
#   -o DIR      where each run's stdout, stderr and core files are kept
#               (default a new directory under /tmp, printed at the end)
#
# Every run gets its own directory DIR/<platform>-<n> with out.txt, err.txt
# and, after a crash, the core file and a gdb backtrace (bt.txt). A summary
# line per platform goes to the standard output; the status is 1 when any
# start failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
count=300
platforms=both
with_device=0
lifetime=2
binary="$root/build/app/varnel"
devsim="$root/build/devsim/varnel-devsim"
outdir=""

while getopts "n:p:dl:b:o:" option; do
  case $option in
    n) count=$OPTARG ;;
    p) platforms=$OPTARG ;;
    d) with_device=1 ;;
    l) lifetime=$OPTARG ;;
    b) binary=$OPTARG ;;
    o) outdir=$OPTARG ;;
    *) sed -n '2,22p' "$0" >&2; exit 2 ;;
  esac
done
case $platforms in
  both) platforms="xvfb offscreen" ;;
  xvfb|offscreen) ;;
  *) echo "start-loop: -p takes xvfb, offscreen or both" >&2; exit 2 ;;
esac
[ -x "$binary" ] || { echo "start-loop: no program at $binary" >&2; exit 2; }
[ -n "$outdir" ] || outdir=$(mktemp -d /tmp/varnel-start-loop.XXXXXX)
mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd)
ulimit -c unlimited 2>/dev/null || true

xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# An Xvfb on a display number it picks itself; sets DISPLAY.
start_xvfb() {
  local fifo="$outdir/xvfb.displayfd"
  rm -f "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" 2>"$outdir/xvfb.err" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    if [ -s "$fifo" ]; then
      export DISPLAY=":$(head -n1 "$fifo")"
      return 0
    fi
    sleep 0.1
  done
  echo "start-loop: Xvfb did not start:" >&2
  cat "$outdir/xvfb.err" >&2
  exit 1
}

# Whether the window is mapped on the Xvfb display.
window_mapped() {
  xwininfo -root -tree 2>/dev/null | grep -q '"Varnel1.1"'
}

# One start; prints "ok" or what went wrong.
run_once() {
  local platform=$1 dir=$2 com=$3
  mkdir -p "$dir"
  local config="$dir/config"
  mkdir -p "$config"
  local device_pid=""
  if [ "$with_device" = 1 ] && [ -x "$devsim" ]; then
    XDG_CONFIG_HOME=$config "$devsim" --com "$com" --fresh --state "$dir/devsim.state" \
      >"$dir/devsim.out" 2>"$dir/devsim.err" &
    device_pid=$!
  fi
  (
    cd "$dir" || exit 1
    if [ "$platform" = offscreen ]; then
      export QT_QPA_PLATFORM=offscreen
    else
      unset QT_QPA_PLATFORM
    fi
    unset WAYLAND_DISPLAY
    export XDG_CONFIG_HOME=$config
    exec "$binary" >"$dir/out.txt" 2>"$dir/err.txt"
  ) &
  local pid=$!
  local waited=0 limit
  limit=$(awk -v s="$lifetime" 'BEGIN { printf "%d", s * 20 }')
  while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt "$limit" ]; do
    if [ "$platform" = xvfb ] && window_mapped; then break; fi
    sleep 0.05
    waited=$((waited + 1))
  done
  local ended_by_us=0
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null
    ended_by_us=1
  fi
  wait "$pid"
  local status=$?
  if [ -n "$device_pid" ]; then kill -TERM "$device_pid" 2>/dev/null; wait "$device_pid" 2>/dev/null; fi
  rm -rf "$config"
  if [ "$ended_by_us" = 1 ] && [ "$status" = 143 ]; then
    echo ok
  elif [ "$ended_by_us" = 0 ] && [ "$status" = 0 ]; then
    echo "ended by itself (status 0)"
  else
    local core
    core=$(ls "$dir"/core* 2>/dev/null | head -n1)
    if [ -n "$core" ]; then
      gdb -batch -ex "thread apply all bt" "$binary" "$core" >"$dir/bt.txt" 2>&1
    fi
    echo "status $status${core:+ (core kept, backtrace in bt.txt)}"
  fi
}

failed_total=0
for platform in $platforms; do
  if [ "$platform" = xvfb ]; then start_xvfb; fi
  ok=0
  failed=0
  for n in $(seq "$count"); do
    dir="$outdir/$platform-$n"
    result=$(run_once "$platform" "$dir" $((50 + n % 100)))
    if [ "$result" = ok ]; then
      ok=$((ok + 1))
    else
      failed=$((failed + 1))
      echo "start-loop: $platform run $n: $result ($dir)"
    fi
  done
  echo "start-loop: $platform: $count starts, $ok ok, $failed failed"
  failed_total=$((failed_total + failed))
  if [ "$platform" = xvfb ]; then cleanup; xvfb_pid=""; unset DISPLAY; fi
done
echo "start-loop: output kept in $outdir"
[ "$failed_total" = 0 ]
