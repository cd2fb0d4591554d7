"""The report's HTML page in a real browser (headless chromium): the charts
are drawn from the report document the page carries (a bar per station and
hour, a bar per reason in the Pareto's order), the tables hold the texts of
hostile unit ids and hosts as text, no request leaves the page and no
script fails.

page_in_browser_test.py PAGE_TOOL WORK_DIR FIXTURE... [--cli VARNEL_CLI
    --journal-tool TOOL --since DATE --until DATE]
PAGE_TOOL writes the page of a report document (as `report --format html`);
with --cli, varnel-cli's own page and JSON document over the journal TOOL
makes are loaded and compared too. Exit status 77 (skipped) when there is
no chromium.
"""

import argparse
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless_chromium import HeadlessChromium, find_chromium  # noqa: E402

SKIPPED = 77

# Reads what the page drew, and the tables' texts.
READ_PAGE = """JSON.stringify({
  lang: document.documentElement.lang,
  title: document.querySelector('h1') && document.querySelector('h1').textContent,
  unitBars: Array.from(document.querySelectorAll('rect.units-bar')).map(function (r) {
    return {host: r.getAttribute('data-host'), hour: r.getAttribute('data-hour'),
            units: Number(r.getAttribute('data-units')),
            x: r.getBBox().x, height: r.getBBox().height};
  }),
  yieldPoints: Array.from(document.querySelectorAll('circle.fpy-point')).map(function (c) {
    return {host: c.getAttribute('data-host'), hour: c.getAttribute('data-hour'),
            value: Number(c.getAttribute('data-yield'))};
  }),
  reasonBars: Array.from(document.querySelectorAll('rect.reason-bar')).map(function (r) {
    return {code: r.getAttribute('data-code'), count: Number(r.getAttribute('data-count')),
            x: r.getBBox().x, height: r.getBBox().height};
  }),
  cumulative: Array.from(document.querySelectorAll('circle.pareto-point')).map(function (c) {
    return {code: c.getAttribute('data-code'), value: Number(c.getAttribute('data-cumulative')),
            cx: Number(c.getAttribute('cx'))};
  }),
  lastRecords: Array.from(document.querySelectorAll('section.last-records tbody tr')).map(
    function (tr) {
      return {quiet: tr.classList.contains('quiet'),
              cells: Array.from(tr.cells).map(function (td) { return td.textContent; })};
    }),
  hourRows: document.querySelectorAll('section.hours tbody tr').length,
  quietHourRows: document.querySelectorAll('section.hours tbody tr.quiet').length,
  reasonRows: Array.from(document.querySelectorAll('section.reasons tbody tr')).map(
    function (tr) { return tr.cells[0].textContent; }),
  poolRows: document.querySelectorAll('section.pools tbody tr').length,
  stationRows: document.querySelectorAll('section.stations tbody tr').length,
  foreignElements: document.querySelectorAll('img, b, iframe, object, embed').length,
  scripts: document.scripts.length,
  injected: window.__injected === undefined ? null : window.__injected
})"""

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def page_requests(browser, page_url):
    return [url for url in browser.requests() if url != page_url]


def check_page(browser, page, report, language):
    url = page.as_uri()
    browser.load(url)
    seen = json.loads(browser.evaluate(READ_PAGE))
    name = "%s (%s)" % (page.name, language)

    check(seen["lang"] == ("en" if language == "en" else "zh-CN"),
          "%s: lang is %r" % (name, seen["lang"]))
    check(seen["title"] == ("Line report" if language == "en" else "产线报告"),
          "%s: heading is %r" % (name, seen["title"]))

    # One bar per station and hour: every station has every hour of the
    # period, with a bar of no height where it had no units.
    hours = sorted({row["hour"] for row in report["hours"]})
    hosts = [station["host"] for station in report["stations"]]
    bars = seen["unitBars"]
    check(len(bars) == len(hours) * len(hosts),
          "%s: %d unit bars, not %d hours x %d stations" % (name, len(bars), len(hours), len(hosts)))
    drawn = sorted((b["host"], b["hour"], b["units"]) for b in bars)
    wanted = sorted((r["host"], r["hour"], r["units"]) for r in report["hours"])
    check(drawn == wanted, "%s: unit bars %s, not %s" % (name, drawn, wanted))
    for bar in bars:
        check((bar["height"] > 0) == (bar["units"] > 0),
              "%s: bar %s %s of %d units is %.1f high" %
              (name, bar["host"], bar["hour"], bar["units"], bar["height"]))
    tallest = max(bars, key=lambda b: b["units"])
    for bar in bars:
        if bar["units"] > 0:
            ratio = bar["height"] / tallest["height"]
            check(abs(ratio - bar["units"] / tallest["units"]) < 0.01,
                  "%s: bar %s %s is not in proportion" % (name, bar["host"], bar["hour"]))

    points = sorted((p["host"], p["hour"], round(p["value"], 9)) for p in seen["yieldPoints"])
    wanted = sorted((r["host"], r["hour"], round(r["first_pass_yield"], 9))
                    for r in report["hours"] if r["first_pass_yield"] is not None)
    check(points == wanted, "%s: yield points %s, not %s" % (name, points, wanted))

    # The Pareto: one bar per reason, left to right in the report's order
    # (most first), and the cumulative share rising to the whole.
    reasons = report["reasons"]
    by_x = [b["code"] for b in sorted(seen["reasonBars"], key=lambda b: b["x"])]
    check(by_x == [r["code"] for r in reasons],
          "%s: reason bars left to right %s" % (name, by_x))
    heights = [b["height"] for b in sorted(seen["reasonBars"], key=lambda b: b["x"])]
    check(heights == sorted(heights, reverse=True), "%s: reason bars not most first" % name)
    running, expected = 0.0, []
    for reason in reasons:
        running += reason["share"]
        expected.append(min(1.0, running))
    values = [p["value"] for p in sorted(seen["cumulative"], key=lambda p: p["cx"])]
    check(len(values) == len(expected) and
          all(abs(a - b) < 1e-9 for a, b in zip(values, expected)),
          "%s: cumulative shares %s, not %s" % (name, values, expected))
    check(seen["reasonRows"] == [r["code"] for r in reasons],
          "%s: reason table %s" % (name, seen["reasonRows"]))

    # The tables: texts from the document as text, quiet stations marked.
    check(len(seen["lastRecords"]) == len(report["stations"]),
          "%s: %d last records" % (name, len(seen["lastRecords"])))
    for row, station in zip(seen["lastRecords"], report["stations"]):
        record = station["last_record"]
        shown = [station["host"], record["started"], record["port"], record["unit"],
                 record["result"]]
        # An empty text shows as "-".
        check(row["cells"][:5] == [text if text else "-" for text in shown],
              "%s: last record shown as %s" % (name, row["cells"]))
        check(row["quiet"] == station["quiet"], "%s: %s quiet mark" % (name, station["host"]))
    check(seen["stationRows"] == len(report["stations"]) + 1,
          "%s: %d station rows (stations and the line)" % (name, seen["stationRows"]))
    check(seen["hourRows"] == len(report["hours"]), "%s: hour rows" % name)
    check(seen["quietHourRows"] == sum(1 for r in report["hours"] if r["units"] == 0),
          "%s: quiet hours marked" % name)
    check(seen["poolRows"] == len(report["pools"]), "%s: pool rows" % name)
    check(seen["foreignElements"] == 0, "%s: markup from the document became elements" % name)
    check(seen["scripts"] == 4, "%s: %d script elements, not 4" % (name, seen["scripts"]))
    check(seen["injected"] is None, "%s: a script from the document ran" % name)

    requests = page_requests(browser, url)
    check(requests == [], "%s: requests left the page: %s" % (name, requests))
    errors = browser.errors()
    check(errors == [], "%s: script errors: %s" % (name, errors))


# The detectors themselves: a page that does load an image and does throw
# is seen to do both.
def check_detectors(browser, work):
    control = work / "control.html"
    control.write_text('<!DOCTYPE html><html><body><img src="http://127.0.0.1:9/control.png">'
                       '<script>throw new Error("control error");</script></body></html>')
    browser.load(control.as_uri())
    check(any(u.startswith("http://127.0.0.1:9/") for u in page_requests(browser, control.as_uri())),
          "control page: its image request was not seen")
    check(any("control error" in e for e in browser.errors()),
          "control page: its script error was not seen")


def cli_pages(args, work):
    """The pages of the real command over a journal made for the test: its
    JSON document and its HTML page of the same period, in both languages."""
    journal = work / "journal.sqlite"
    subprocess.run([args.journal_tool, str(journal)], check=True)
    period = ["--journal", str(journal), "--since", args.since, "--until", args.until]
    pages = []
    for language in ("zh", "en"):
        env = dict(os.environ, VARNEL_LANG=language)
        page = work / ("cli-report.%s.html" % language)
        subprocess.run([args.cli, "report", "--format", "html", "--output", str(page)] + period,
                       env=env, check=True)
        document = subprocess.run([args.cli, "report", "--format", "json"] + period, env=env,
                                  check=True, capture_output=True).stdout
        pages.append((page, json.loads(document), language))
    return pages


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page_tool")
    parser.add_argument("work")
    parser.add_argument("fixtures", nargs="*")
    parser.add_argument("--cli", help="varnel-cli, to load its own pages too")
    parser.add_argument("--journal-tool", help="makes the journal --cli reports on")
    parser.add_argument("--since")
    parser.add_argument("--until")
    args = parser.parse_args()
    chromium = find_chromium()
    if chromium is None:
        print("SKIP: no chromium (Debian package chromium) to load the page in")
        return SKIPPED
    pathlib.Path(args.work).mkdir(parents=True, exist_ok=True)
    work = pathlib.Path(tempfile.mkdtemp(prefix="report-page-", dir=args.work))
    pages = []
    for fixture in map(pathlib.Path, args.fixtures):
        for language in ("zh", "en"):
            page = work / ("%s.%s.html" % (fixture.stem, language))
            env = dict(os.environ, VARNEL_LANG=language)
            subprocess.run([args.page_tool, str(fixture), str(page)], env=env, check=True)
            pages.append((page, json.loads(fixture.read_text()), language))
    if args.cli:
        pages += cli_pages(args, work)

    with HeadlessChromium(chromium, str(work / "profile")) as browser:
        check_detectors(browser, work)
        for page, report, language in pages:
            check_page(browser, page, report, language)

    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        print("the pages are kept in %s" % work)
        return 1
    shutil.rmtree(work)
    print("page_in_browser: %d pages drawn, no request, no script error" % len(pages))
    return 0


if __name__ == "__main__":
    sys.exit(main())
