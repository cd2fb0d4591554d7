#!/usr/bin/env bash
# Takes a screenshot of the report's HTML page, written from a report
# document (default: the realistic one of the page's test) as
# `varnel-cli report --format html` writes it, loaded in headless chromium
# at the given width with its whole height.
#
#   [VARNEL_LANG=en|zh] scripts/screenshot-report.sh WIDTH OUT.png [REPORT.json]
#
# VARNEL_LANG chooses the texts (default zh). Needs chromium and the page
# tool of build/ (tests/report).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNEL_BUILD_DIR:-$root/build}
width=${1:?width in pixels, e.g. 1200}
out=${2:?output PNG}
report=${3:-$root/tests/report/data/line-report.json}
export VARNEL_LANG=${VARNEL_LANG:-zh}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tests/report/varnel_report_page_tool" "$report" "$work/report.html"
python3 - "$root/tests/report" "$work" "$width" "$out" <<'PY'
import pathlib, sys
sys.path.insert(0, sys.argv[1])
from headless_chromium import HeadlessChromium, find_chromium
work, width, out = pathlib.Path(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
with HeadlessChromium(find_chromium(), str(work / "profile"), width=width) as browser:
    browser.load((work / "report.html").as_uri(), size=(width, 900))
    problems = browser.errors() + browser.requests()[1:]
    if problems:
        sys.exit("screenshot-report: the page went wrong: %s" % problems)
    browser.screenshot(out, width)
PY
echo "screenshot-report: $out"
