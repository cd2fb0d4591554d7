#!/usr/bin/env bash
# Takes a screenshot of the window with the simulated device's description:
# the tree with labels, typed values and groups, the search box holding a
# word, and "interval" selected in the typed form. Everything runs in a
# temporary directory of its own on an Xvfb of 1024x768 without a window
# manager; the window is driven with xdotool at places given in dialog
# units, which the script turns into pixels from the window's size.
#
#   [VARNEL_LANG=en|zh] scripts/screenshot-describe.sh OUT.png [SEARCH]
#
# VARNEL_LANG chooses the texts (default zh); SEARCH is typed into the
# search box (default: a word that finds two parameters in two groups).
# Needs Xvfb, xdotool, xwd (x11-apps) and ImageMagick's convert; uses build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNEL_BUILD_DIR:-$root/build}
out=${1:?output PNG}
export VARNEL_LANG=${VARNEL_LANG:-zh}
if [ "$VARNEL_LANG" = en ]; then
  export LANG=en_US.UTF-8
  search=${2:-report}
else
  search=${2:-上报}
fi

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

mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/displayfd" 2>"$work/xvfb.err" &
pids+=($!)
read -r display <"$work/displayfd"
export DISPLAY=:$display

"$build/devsim/varnel-devsim" --com 3 --fresh --state "$work/com3.state" >"$work/devsim.out" 2>&1 &
pids+=($!)
sleep 1
"$build/app/varnel" --describe "$root/descriptions/data/descriptions/varnel-rtu-01.json" \
  --journal "$work/journal.sqlite" >"$work/varnel.out" 2>"$work/varnel.err" &
pids+=($!)
window=$(xdotool search --sync --name '^Varnel1.1$' | head -1)
sleep 1
read -r left top width height < <(xdotool getwindowgeometry --shell "$window" |
  awk -F= '/^X/{x=$2} /^Y/{y=$2} /^WIDTH/{w=$2} /^HEIGHT/{h=$2} END{print x, y, w, h}')
# The template is 587x378 dialog units.
click() {  # X Y in dialog units
  xdotool mousemove --window "$window" $(($1 * width / 587)) $(($2 * height / 378)) click 1
  sleep 0.4
}
click 75 295                 # 获取参数列表
sleep 1
click 100 62                 # the search box
LC_ALL=C.UTF-8 xdotool type --delay 50 "$search"
sleep 0.5
xdotool key --window "$window" Tab   # on to the filter box, so the tree is not focused
# The tree's first row, then its last: the match in the last group.
click 60 88
xdotool key --window "$window" End
sleep 0.4
click 372 76                 # the typed form
sleep 0.5
xwd -root -silent | /usr/bin/convert xwd:- -crop "${width}x${height}+${left}+${top}" "$out"
cat "$work/varnel.err" >&2
echo "screenshot: $out"
