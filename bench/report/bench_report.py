#!/usr/bin/env python3
"""Opens a comparison report in headless Chromium and reports, as medians over rounds (each
round a fresh browser and profile, so nothing is cached):

  first screen   performance.now() when the first entries are drawn (the page's own mark,
                 from the start of navigation)
  scroll         a jump of the list to another place: until the new entries are drawn and
                 painted (two animation frames), then until their pictures are decoded
  filter         a click on the largest kind of change, and a click that clears it
  search         a part of an id typed into the search
  landblock      a changed landblock typed in the picker: its data file loaded, its view drawn

Times are taken inside the page with performance.now(); "answer" is the synchronous work of
the event handler, "painted" waits for the next frame to be produced as well.

    bench_report.py --report DIR [--rounds 5] [--json OUT.json] [--chromium PATH]
"""

import argparse
import json
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "gallery"))
from cdp_browser import CHROMIUM, Browser, BrowserError  # noqa: E402

MEASURE = r"""
(async () => {
  const frames = (n) => new Promise((resolve) => {
    const step = () => (n-- > 0 ? requestAnimationFrame(step) : resolve());
    step();
  });
  const scroller = document.getElementById("entries-scroll");
  const pictures = () => Promise.all(
    [...document.querySelectorAll("#entries .entry:not([hidden]) img")].map((img) => img.decode()));
  const out = {scroll_painted: [], scroll_pictures: [], filter_answer: [], filter_painted: [],
               search_answer: [], search_painted: [], landblock: []};

  await frames(2);
  for (let n = 1; n <= 8; n++) {
    const t0 = performance.now();
    scroller.scrollTop = (scroller.scrollHeight - scroller.clientHeight) * ((n * 0.37) % 1);
    await frames(2);
    const t1 = performance.now();
    await pictures();
    out.scroll_painted.push(t1 - t0);
    out.scroll_pictures.push(performance.now() - t0);
  }
  scroller.scrollTop = 0;
  await frames(2);

  const largest = [...document.querySelectorAll("#kinds li")]
    .sort((a, b) => Number(b.dataset.count) - Number(a.dataset.count))[0].dataset.name;
  for (let n = 0; n < 6; n++) {
    const t0 = performance.now();
    document.querySelector('#kinds li[data-name="' + largest + '"]').click();
    const t1 = performance.now();
    await frames(1);
    out.filter_answer.push(t1 - t0);
    out.filter_painted.push(performance.now() - t0);
    await frames(1);
  }

  const search = document.getElementById("search");
  for (const text of ["0A00", "0A001", "0800011", "", "3E7", ""]) {
    const t0 = performance.now();
    search.value = text;
    search.dispatchEvent(new Event("input", {bubbles: true}));
    const t1 = performance.now();
    await frames(1);
    out.search_answer.push(t1 - t0);
    out.search_painted.push(performance.now() - t0);
    await frames(1);
  }

  const input = document.getElementById("lb-input");
  const status = document.getElementById("lb-status");
  for (const key of ["A9B4", "0012", "A9B5", "3300"]) {
    const t0 = performance.now();
    input.value = key;
    input.dispatchEvent(new KeyboardEvent("keydown", {key: "Enter", bubbles: true}));
    while (!status.textContent.startsWith("Landblock ") && !status.textContent.startsWith("no ")) {
      await new Promise((r) => setTimeout(r, 1));
    }
    await frames(1);
    out.landblock.push(performance.now() - t0);
    status.textContent = "";
  }
  document.getElementById("lb-all").click();
  await frames(2);
  return out;
})()
"""


def one_round(chromium, url):
    with Browser(chromium) as b:
        b.navigate(url)
        b.wait_for('document.body && document.body.dataset.state !== "loading"', timeout=60,
                   what="the first screen")
        if b.evaluate("document.body.dataset.state") != "ready":
            raise BrowserError("the page failed: " + "; ".join(b.errors()))
        first = b.evaluate("window.qvMetrics.firstScreen")
        entries = b.evaluate('document.getElementById("shown").textContent')
        m = b.evaluate(MEASURE, timeout=300)
        errors = b.errors()
        if errors:
            raise BrowserError("the page reported errors: " + "; ".join(errors))
        m["first_screen"] = [first]
        m["shown"] = entries
        return m


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--report", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--json")
    parser.add_argument("--chromium", default=CHROMIUM)
    args = parser.parse_args()
    url = "file://" + os.path.join(os.path.abspath(args.report), "index.html")
    rounds = []
    try:
        for _ in range(args.rounds):
            rounds.append(one_round(args.chromium, url))
    except BrowserError as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    keys = ["first_screen", "scroll_painted", "scroll_pictures", "filter_answer",
            "filter_painted", "search_answer", "search_painted", "landblock"]
    # Per measure: the median over every sample of every round, and the worst sample.
    table = {}
    for k in keys:
        samples = [v for r in rounds for v in r[k]]
        table[k] = {"median_ms": round(statistics.median(samples), 1),
                    "max_ms": round(max(samples), 1), "samples": len(samples)}
    print(f"report {args.report}: {rounds[0]['shown']}")
    print(f"{'measure':<18}{'median ms':>11}{'max ms':>9}{'samples':>9}")
    for k in keys:
        t = table[k]
        print(f"{k:<18}{t['median_ms']:>11.1f}{t['max_ms']:>9.1f}{t['samples']:>9}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"report": args.report, "rounds": args.rounds, "measures": table}, f, indent=2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
