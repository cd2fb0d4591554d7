#!/usr/bin/env bash
# Takes a screenshot of the station view (varnel --station) with eight
# simulated devices, one of which refuses a write late in the recipe, so
# that its tile shows FAIL with a long reason. Everything runs in a temporary
# directory of its own (configuration, state, journal, port links) on an
# Xvfb of the given size, without a window manager.
#
#   [VARNEL_LANG=en|zh] scripts/screenshot-station.sh WIDTHxHEIGHT OUT.png [STATION OPTION]...
#
# VARNEL_LANG chooses the texts (default en). Xvfb tells the program a
# screen of 96 dots per inch whatever its size in pixels.
# Needs Xvfb, xwd (x11-apps) and ImageMagick's convert; uses build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNEL_BUILD_DIR:-$root/build}
size=${1:?size, e.g. 1024x600}
out=${2:?output PNG}
shift 2
extra=("$@")
export VARNEL_LANG=${VARNEL_LANG:-en}

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state VARNEL_LOCK_DIR=$work/locks
mkdir -p "$VARNEL_LOCK_DIR" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME"

# An Xvfb on a display number it picks itself.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/displayfd" 2>"$work/xvfb.err" &
pids+=($!)
read -r display <"$work/displayfd"
export DISPLAY=:$display

cat >"$work/recipe.ini" <<'EOF'
[PARAM]
addr=09
location=4c696e652d37
ip=c0a80165
interval=003d
volume=0040
relaymap=010026020004
note=4f4b
EOF
# Each unit's own name: "SN-0001" ... as hex text.
{
  echo "devname"
  for n in 1 2 3 4 5 6 7 8; do printf 'SN-000%d' "$n" | od -An -tx1 | tr -d ' \n'; echo; done
} >"$work/units.csv"

"$build/app/varnel" --station "$work/recipe.ini" \
  --unit-name devname --unit-values "$work/units.csv" --journal "$work/journal.sqlite" \
  "${extra[@]}" >"$work/station.out" 2>"$work/station.err" &
pids+=($!)
station=$!
# The window watches the ports once it is up.
sleep 2

for com in 3 4 5 6 7 8 9 10; do
  args=(--com "$com" --fresh --state "$work/com$com.state")
  # COM6 refuses the last value the recipe gives, after it was given the rest.
  [ "$com" = 6 ] && args+=(--fail-command SET:note)
  "$build/devsim/varnel-devsim" "${args[@]}" >"$work/devsim$com.out" 2>&1 &
  pids+=($!)
done
# Eight units at 115200 baud are done in a few seconds.
sleep 6
if ! kill -0 "$station" 2>/dev/null; then
  echo "screenshot-station: the station window ended early:" >&2
  cat "$work/station.err" >&2
  exit 1
fi
xwd -root -silent | /usr/bin/convert xwd:- "$out"
kill "$station" 2>/dev/null || true
cat "$work/station.err" >&2
echo "screenshot: $out"
