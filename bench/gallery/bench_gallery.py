#!/usr/bin/env python3
"""Opens a (world-sized) gallery in headless Chromium and reports, as medians over rounds
(each round a fresh browser and profile, so nothing is cached):

  first screen   performance.now() when the first grid is drawn with its pictures decoded
                 (the page's own mark, from the start of navigation)
  scroll         a jump of the grid to another place: until the new tiles are drawn and
                 painted (two animation frames), then until their pictures are decoded
  filter         a click on the largest category, and a click that clears it
  search         a part of an id typed into the search
  landblock      a key typed in the picker: its data file loaded and its view drawn
  details        a click on a tile: its statistics file loaded and the panel drawn

Times are taken inside the page with performance.now(); "answer" is the synchronous work of
the event handler, "painted" waits for the next frame to be produced as well.

    bench_gallery.py --gallery DIR [--rounds 5] [--json OUT.json] [--chromium PATH]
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
  const scroller = document.getElementById("grid-scroll");
  const visibleUrls = () => {
    const urls = new Set();
    for (const pic of document.querySelectorAll("#grid .tile:not([hidden]) .pic")) {
      const m = /url\("([^"]+)"\)/.exec(pic.style.backgroundImage);
      if (m) urls.add(m[1]);
    }
    return [...urls];
  };
  const decodeAll = (urls) => Promise.all(urls.map((u) => {
    const image = new Image();
    image.src = u;
    return image.decode();
  }));
  const out = {scroll_painted: [], scroll_pictures: [], filter_answer: [], filter_painted: [],
               search_answer: [], search_painted: [], landblock: [], details: []};

  // Scroll: jumps spread over the whole grid.
  await frames(2);
  for (let n = 1; n <= 8; n++) {
    const t0 = performance.now();
    scroller.scrollTop = (scroller.scrollHeight - scroller.clientHeight) * ((n * 0.37) % 1);
    await frames(2);
    const t1 = performance.now();
    await decodeAll(visibleUrls());
    const t2 = performance.now();
    out.scroll_painted.push(t1 - t0);
    out.scroll_pictures.push(t2 - t0);
  }
  scroller.scrollTop = 0;
  await frames(2);

  // Filter on the largest category, then clear it again.
  const largest = [...document.querySelectorAll("#cats li")]
    .sort((a, b) => Number(b.dataset.count) - Number(a.dataset.count))[0];
  for (let n = 0; n < 6; n++) {
    const t0 = performance.now();
    document.querySelector('#cats li[data-cat="' + largest.dataset.cat + '"]').click();
    const t1 = performance.now();
    await frames(1);
    const t2 = performance.now();
    out.filter_answer.push(t1 - t0);
    out.filter_painted.push(t2 - t0);
    await frames(1);
  }

  // Search: parts of ids typed in, then cleared.
  const search = document.getElementById("search");
  for (const text of ["0800", "08001", "080012", "", "8002A", ""]) {
    const t0 = performance.now();
    search.value = text;
    search.dispatchEvent(new Event("input", {bubbles: true}));
    const t1 = performance.now();
    await frames(1);
    const t2 = performance.now();
    out.search_answer.push(t1 - t0);
    out.search_painted.push(t2 - t0);
    await frames(1);
  }

  // Landblocks: typed keys, each in another data file.
  const input = document.getElementById("lb-input");
  const status = document.getElementById("lb-status");
  for (const key of ["0000", "4000", "8000", "A9B4", "FF00"]) {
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

  // Details: tiles far apart, each in another statistics file.
  const details = document.getElementById("details");
  for (const fraction of [0.1, 0.35, 0.6, 0.85]) {
    scroller.scrollTop = (scroller.scrollHeight - scroller.clientHeight) * fraction;
    await frames(3);
    const tile = document.querySelector("#grid .tile:not([hidden])");
    delete details.dataset.ready;
    const t0 = performance.now();
    tile.click();
    while (details.dataset.ready !== "1") await new Promise((r) => setTimeout(r, 1));
    await frames(1);
    out.details.push(performance.now() - t0);
  }
  return out;
})()
"""


def median(values):
    return statistics.median(values) if values else float("nan")


def one_round(chromium, url):
    with Browser(chromium) as b:
        b.navigate(url)
        b.wait_for('document.body && document.body.dataset.state !== "loading"', timeout=60,
                   what="the first screen")
        if b.evaluate("document.body.dataset.state") != "ready":
            raise BrowserError("the page failed: " + "; ".join(b.errors()))
        first = b.evaluate("window.qvMetrics.firstScreen")
        counts = b.evaluate('({surfaces: document.getElementById("run").textContent})')
        m = b.evaluate(MEASURE, timeout=300)
        errors = b.errors()
        if errors:
            raise BrowserError("the page reported errors: " + "; ".join(errors))
        m["first_screen"] = [first]
        m["run"] = counts["surfaces"]
        return m


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--gallery", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--json")
    parser.add_argument("--chromium", default=CHROMIUM)
    args = parser.parse_args()
    url = "file://" + os.path.join(os.path.abspath(args.gallery), "index.html")
    rounds = []
    try:
        for _ in range(args.rounds):
            rounds.append(one_round(args.chromium, url))
    except BrowserError as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    keys = ["first_screen", "scroll_painted", "scroll_pictures", "filter_answer",
            "filter_painted", "search_answer", "search_painted", "landblock", "details"]
    # Per measure: the median over every sample of every round, and the worst sample.
    table = {}
    for k in keys:
        samples = [v for r in rounds for v in r[k]]
        table[k] = {"median_ms": round(median(samples), 1), "max_ms": round(max(samples), 1),
                    "samples": len(samples)}
    print(f"gallery {args.gallery}: {rounds[0]['run']}")
    print(f"{'measure':<18}{'median ms':>11}{'max ms':>9}{'samples':>9}")
    for k in keys:
        t = table[k]
        print(f"{k:<18}{t['median_ms']:>11.1f}{t['max_ms']:>9.1f}{t['samples']:>9}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"gallery": args.gallery, "rounds": args.rounds, "measures": table}, f,
                      indent=2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
