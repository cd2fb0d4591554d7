#!/usr/bin/env bash
# The demo from a fresh machine: installs what is missing, builds, starts
# the simulated device on the default profile as a COM port and opens the
# Varnel window on it. The device stops when the window closes.
#
# Without a display (neither DISPLAY nor WAYLAND_DISPLAY set) it says so,
# tells how to run it under Xvfb, and reads the simulated device with the
# command-line tool instead.
#
#   VARNEL_DEMO_COM   COM number the device takes (default 9)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNEL_BUILD_DIR:-$root/build}
com=${VARNEL_DEMO_COM:-9}

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"

devsim="$build/devsim/varnel-devsim"
workdir=$(mktemp -d)
devsim_pid=""

stop_device() {
  if [ -n "$devsim_pid" ] && kill -0 "$devsim_pid" 2>/dev/null; then
    kill -TERM "$devsim_pid" 2>/dev/null || true
    wait "$devsim_pid" 2>/dev/null || true
  fi
  rm -rf "$workdir"
}
trap stop_device EXIT
trap 'exit 130' INT TERM

# Starts the device and waits (at most 20 s) for its ready line:
# "varnel-devsim ready: COM<n> <device path>".
start_device() {
  "$devsim" --com "$com" --profile "$root/devsim/default.profile" \
    >"$workdir/devsim.out" 2>"$workdir/devsim.err" &
  devsim_pid=$!
  for _ in $(seq 200); do
    if grep -q "^varnel-devsim ready: COM$com " "$workdir/devsim.out"; then
      echo "run: $(grep -m1 '^varnel-devsim ready:' "$workdir/devsim.out")"
      return 0
    fi
    if ! kill -0 "$devsim_pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  echo "run: the simulated device did not start:" >&2
  cat "$workdir/devsim.err" >&2
  exit 1
}

start_device
# The build tree has no installed data directory: the simulated device's
# description is named, so that the typed values show as they do installed.
description=$root/descriptions/data/descriptions/varnel-rtu-01.json

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat <<TEXT
run: no display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the
run: window cannot open. To see it on a virtual display, run:
run:     xvfb-run -a bash scripts/run.sh
run: (Xvfb is installed by scripts/install-deps.sh.) Meanwhile, here is the
run: simulated device read by the command-line tool:
run:     $build/cli/varnel-cli read --describe $description COM$com
TEXT
  "$build/cli/varnel-cli" read --describe "$description" "COM$com"
  exit $?
fi

echo "run: opening the Varnel window; choose COM$com and press 获取参数列表"
"$build/app/varnel" --describe "$description"
