#!/usr/bin/env python3
"""Opens a comparison report in headless Chromium and checks through the DOM what a person
would see against the expectations: the counts, the two runs' facts, every changed surface
with its kinds and categories, its old and new thumbnails (loaded, of the thumbnails' size)
or the placeholder of a side that has none, the failure reasons, the difference pictures
(read back through a canvas: exactly the pixels that differ marked in the colour of how much
they changed, its scale named beside it, the others the new
thumbnail dimmed) or the note where the thumbnails are equal, the filters by kind and by
category (by mouse and keyboard), the search by id, every changed landblock's view with
its links to entries, the view kept in the address, and that the page reported no error.

    check_report.py --report DIR --expect EXPECT.json [--screenshot OUT.png]
                    [--chromium /usr/bin/chromium]

EXPECT.json (written by qv-report-fixture):
    {"tile": 12, "options_differ": true,
     "surface_counts": {"added": 2, ...}, "landblock_counts": {"added": 1, ...},
     "runs": {"old": {"portal_dat": "...", "cell_dat": "...", "started_at": "...",
                      "portal_bytes": 4194304, "cell_files": 8}, "new": {...}},
     "entries": [{"did": "0x08000100", "kinds": ["pixels"], "old_category": "Stone",
                  "new_category": "Stone", "old_picture": true, "new_picture": true,
                  "reasons": {"old": "..."}, "corrections": {"new": "..."},
                  "diff": "picture" | "equal",
                  "differing": [0, 13, 143]}, ...],
     "landblocks": [{"key": "0xA9B4", "kinds": [...], "gained": [dids], "lost": [dids],
                     "new_problems": [[record, reason]], "gone_problems": [...],
                     "entries": [dids]}, ...]}
A side's category is its category, "failed", or "—" when the surface is not in that world.

Exit status 0 when every check passed, 1 otherwise (each failure is printed), 2 when the
browser could not be used.
"""

import argparse
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gallery"))
from cdp_browser import CHROMIUM, Browser  # noqa: E402
from page_checks import Checker, check_layout, run_in_browser, short  # noqa: E402,F401

# Lets the canvas read back pictures of a page opened from file:// (else it is tainted).
FLAGS = ["--allow-file-access-from-files"]

# Scrolls the list from top to bottom and returns every entry drawn on the way, in order.
ENTRIES = """
(async () => {
  const frames = (n) => new Promise((resolve) => {
    const step = () => (n-- > 0 ? requestAnimationFrame(step) : setTimeout(resolve, 0));
    step();
  });
  const scroller = document.getElementById("entries-scroll");
  const seen = new Map();
  scroller.scrollTop = 0;
  for (let guard = 0; guard < 100000; guard++) {
    await frames(2);
    for (const e of document.querySelectorAll("#entries .entry:not([hidden])")) {
      seen.set(Number(e.dataset.index), {
        did: e.querySelector(".did").textContent,
        kinds: [...e.querySelectorAll(".head .kind")].map((k) => k.textContent),
        old_category: e.querySelector(".cats").dataset.old,
        new_category: e.querySelector(".cats").dataset.new,
      });
    }
    if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1) break;
    scroller.scrollTop += Math.max(1, scroller.clientHeight - 20);
  }
  scroller.scrollTop = 0;
  await frames(2);
  return [...seen.entries()].sort((a, b) => a[0] - b[0]).map((e) => e[1]);
})()
"""

SHOWN = 'Number(document.getElementById("shown").dataset.count)'

COUNTS = """
(() => {
  const out = {surface: {}, landblock: {}};
  for (const tr of document.querySelectorAll("#counts tr[data-scope]"))
    out[tr.dataset.scope][tr.querySelector("th").textContent] = Number(tr.querySelector("td").textContent.replace(/,/g, ""));
  return out;
})()
"""

FILTER_COUNTS = """
((id) => Object.fromEntries([...document.querySelectorAll("#" + id + " li")].map(
  (li) => [li.dataset.name, Number(li.dataset.count)])))(%s)
"""

RUNS = """
Object.fromEntries([...document.querySelectorAll("#runs tr[data-field]")].map((tr) => [
  tr.dataset.field, [tr.querySelector('td[data-side="old"]').textContent,
                     tr.querySelector('td[data-side="new"]').textContent]]))
"""

# One entry (on screen, see show_entry), its pictures decoded, and what it shows: each side's picture
# (natural size) or placeholder, the difference picture or note, the reasons; for a
# difference picture, the three pictures' pixels read back through a canvas.
ENTRY_PICTURES = """
(async (did) => {
  const e = document.getElementById("e-" + did);
  const imgs = [...e.querySelectorAll("img")];
  await Promise.all(imgs.map((img) => img.decode()));
  const pixels = (img) => {
    const c = document.createElement("canvas");
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const g = c.getContext("2d");
    g.drawImage(img, 0, 0);
    return Array.from(g.getImageData(0, 0, c.width, c.height).data);
  };
  const side = (name) => {
    const img = e.querySelector('img[data-side="' + name + '"]');
    if (img) return {img: [img.naturalWidth, img.naturalHeight], shown: img.getBoundingClientRect().width > 0};
    const p = e.querySelector('.placeholder[data-side="' + name + '"]');
    return p ? {placeholder: p.textContent} : null;
  };
  const out = {old: side("old"), new: side("new"), diff: side("diff"), reasons: {}};
  const scale = e.querySelector(".heat-scale");
  out.scale = scale && scale.getBoundingClientRect().width > 0 ? scale.textContent : null;
  const note = e.querySelector(".note[data-diff]");
  out.note = note ? note.dataset.diff : null;
  out.corrections = {};
  for (const s of ["old", "new"]) {
    const r = e.querySelector('[data-fact="reason-' + s + '"] .reason');
    if (r) out.reasons[s] = r.textContent;
    const c = e.querySelector('[data-fact="correction-' + s + '"]');
    if (c) out.corrections[s] = c.textContent;
  }
  const diff = e.querySelector('img[data-side="diff"]');
  if (diff) {
    out.pixels = {
      old: pixels(e.querySelector('img[data-side="old"]')),
      new: pixels(e.querySelector('img[data-side="new"]')),
      diff: pixels(diff),
    };
  }
  return out;
})(%s)
"""

LANDBLOCK_PANEL = """
(() => {
  const p = document.getElementById("details");
  const ids = (name) => [...p.querySelectorAll('[data-list="' + name + '"] [data-did]')].map((b) => b.dataset.did);
  const problems = (name) => [...p.querySelectorAll('[data-list="' + name + '"] li')].map(
    (li) => [li.dataset.record, li.querySelector(".reason").textContent]);
  return {hidden: p.hidden, key: p.dataset.key || null,
          kinds: [...p.querySelectorAll(".kind")].map((k) => k.textContent),
          gained: ids("gained"), lost: ids("lost"),
          links: [...p.querySelectorAll(".entry-link")].map((b) => b.dataset.did),
          new_problems: problems("new_problems"), gone_problems: problems("gone_problems")};
})()
"""


# The difference picture's heat scale: a change of 1 to 255 (the largest of a pixel's three)
# and its colour at each stop, linear between them, rounded down.
HEAT_STOPS = [(1, (120, 0, 255)), (64, (255, 0, 128)), (128, (255, 96, 0)), (192, (255, 255, 0)),
              (255, (255, 255, 255))]


def heat_colour(change):
    for (m0, c0), (m1, c1) in zip(HEAT_STOPS, HEAT_STOPS[1:]):
        if change <= m1:
            return [(a * (m1 - change) + b * (change - m0)) // (m1 - m0) for a, b in zip(c0, c1)]
    return list(HEAT_STOPS[-1][1])


def settle(browser):
    browser.wait_for('document.body.dataset.loading === "0"', what="data files to load")
    browser.evaluate("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")


def view(browser):
    return browser.evaluate(ENTRIES, timeout=300)


def show_entry(browser, did):
    """Brings an entry on screen by searching its id. (Not through the address: Chromium
    throttles a page that changes its address hundreds of times in a few seconds.)"""
    set_search(browser, did)
    browser.wait_for(f'document.getElementById("e-{did}")', what=f"entry {did} on screen")


def summary(entries):
    return [{k: e[k] for k in ("did", "kinds", "old_category", "new_category")} for e in entries]


def expect_view(c, browser, name, want):
    got = view(browser)
    c.equal(f"{name}: entries shown (id, kinds, categories)", got, summary(want))
    c.equal(f"{name}: count shown", browser.evaluate(SHOWN), len(want))


def click_filter(browser, list_id, name):
    found = browser.evaluate(
        f'(() => {{ const li = document.querySelector("#{list_id} li[data-name=" + '
        f'JSON.stringify({json.dumps(name)}) + "]"); if (li) li.click(); return Boolean(li); }})()')
    settle(browser)
    return found


def set_search(browser, text):
    browser.evaluate('(() => { const s = document.getElementById("search"); s.focus(); s.select(); })()')
    if text:
        browser.insert_text(text)
    else:
        browser.evaluate('(() => { const s = document.getElementById("search"); s.value = "";'
                         ' s.dispatchEvent(new Event("input", {bubbles: true})); })()')
    settle(browser)


def pick_landblock(browser, key):
    browser.evaluate('(() => { const i = document.getElementById("lb-input"); i.focus(); i.select(); })()')
    browser.insert_text(key[2:])
    browser.press_enter()
    browser.wait_for(f'document.getElementById("lb-status").textContent.startsWith("Landblock {key}:")',
                     what=f"landblock {key} to open")
    settle(browser)


def press_key(browser, key, code):
    for kind in ("keyDown", "keyUp"):
        browser.page("Input.dispatchKeyEvent", {
            "type": kind, "key": key, "code": key, "windowsVirtualKeyCode": code})


def thousands(n):
    return f"{n:,}"


def check_pictures(c, browser, x, tile):
    did = x["did"]
    show_entry(browser, did)
    got = browser.evaluate(ENTRY_PICTURES % json.dumps(did))
    for side in ("old", "new"):
        shown = got[side]
        if x[f"{side}_picture"]:
            c.equal(f"{did}: {side} thumbnail loaded at {tile} x {tile}",
                    shown, {"img": [tile, tile], "shown": True})
        else:
            want = "not in the %s world" % side if x[f"{side}_category"] == "—" else "failed to decode"
            c.equal(f"{did}: {side} placeholder", shown, {"placeholder": want})
    c.equal(f"{did}: failure reasons", got["reasons"], x["reasons"])
    c.equal(f"{did}: a review's corrections", got["corrections"], x["corrections"])
    kind = x.get("diff")
    if kind == "picture":
        c.equal(f"{did}: difference picture loaded", got["diff"], {"img": [tile, tile], "shown": True})
        p = got.get("pixels")
        if not c.check(f"{did}: difference picture read back", p is not None):
            return
        marked, wrong = [], []
        for i in range(tile * tile):
            o, n, d = (p[k][i * 4:i * 4 + 3] for k in ("old", "new", "diff"))
            change = max(abs(a - b) for a, b in zip(o, n))
            if max(d) > 85:
                marked.append(i)
                if change == 0:
                    wrong.append(f"pixel {i} marked but equal")
                elif d != heat_colour(change):
                    wrong.append(f"pixel {i} changed by {change} is {d}, not {heat_colour(change)}")
            elif change:
                wrong.append(f"pixel {i} differs but not marked")
            elif d != [v // 3 for v in n]:
                wrong.append(f"pixel {i} is {d}, not the new {n} dimmed")
        c.equal(f"{did}: marked pixels are those that differ", marked, x["differing"])
        c.check(f"{did}: unmarked pixels are the new thumbnail dimmed, marks only where it differs "
                "in the colour of how much", not wrong, "; ".join(wrong[:5]))
        c.check(f"{did}: the heat scale named beside the difference picture",
                got["scale"] is not None and "1" in got["scale"] and "255" in got["scale"], str(got["scale"]))
    else:
        c.equal(f"{did}: no difference picture", got["diff"], None)
        c.equal(f"{did}: note on the difference", got["note"], "equal" if kind == "equal" else None)


def check_landblock(c, browser, x, lb, how):
    key = lb["key"]
    panel = browser.evaluate(LANDBLOCK_PANEL)
    c.equal(f"landblock {key} ({how}): panel", {k: panel[k] for k in (
        "hidden", "key", "kinds", "gained", "lost", "new_problems", "gone_problems")}, {
        "hidden": False, "key": key, "kinds": lb["kinds"], "gained": lb["gained"], "lost": lb["lost"],
        "new_problems": lb["new_problems"], "gone_problems": lb["gone_problems"]})
    dids = {e["did"] for e in x["entries"]}
    c.equal(f"landblock {key}: gained and lost surfaces with an entry are links", panel["links"],
            [d for d in lb["gained"] + lb["lost"] if d in dids])
    expect_view(c, browser, f"landblock {key} ({how})",
                [e for e in x["entries"] if e["did"] in lb["entries"]])
    n = len(lb["entries"])
    c.equal(f"landblock {key}: its status counts its changed surfaces",
            browser.evaluate('document.getElementById("lb-status").textContent'),
            f"Landblock {key}: {thousands(n)} changed surface{'' if n == 1 else 's'} in use")


def run_checks(browser, report, x, c, screenshot):
    url = "file://" + os.path.join(os.path.abspath(report), "index.html")
    browser.navigate(url)
    browser.wait_for('document.body && document.body.dataset.state !== "loading"', timeout=60,
                     what="the page to draw its first screen")
    if not c.equal("page drew its first screen", browser.evaluate("document.body.dataset.state"), "ready"):
        return
    print(f"      first screen drawn at {browser.evaluate('window.qvMetrics.firstScreen'):.0f} ms")
    entries = x["entries"]
    tile = x["tile"]

    c.equal("counts per kind", browser.evaluate(COUNTS),
            {"surface": x["surface_counts"], "landblock": x["landblock_counts"]})
    runs = browser.evaluate(RUNS)
    for field in ("portal_dat", "cell_dat", "started_at"):
        c.equal(f"runs: {field}", runs.get(field), [x["runs"]["old"][field], x["runs"]["new"][field]])
    sizes = [runs["portal_size"][i].startswith(thousands(x["runs"][s]["portal_bytes"]) + " bytes") and
             runs["cell_size"][i].endswith(thousands(x["runs"][s]["cell_files"]) + " files")
             for i, s in enumerate(("old", "new"))]
    c.equal("runs: archive sizes", sizes, [True, True])
    c.equal("note on different landblock selections",
            not browser.evaluate('document.getElementById("options-note").hidden'), x["options_differ"])

    expect_view(c, browser, "every change", entries)
    for e in entries:
        check_pictures(c, browser, e, tile)
    set_search(browser, "")

    # From the keyboard: arrows move the selection through the list, Escape clears it.
    if len(entries) >= 3:
        selected = ('[...document.querySelectorAll(".entry.selected")].map((e) => e.dataset.did)'
                    '.concat([document.activeElement.dataset.did || null])')
        browser.evaluate('document.getElementById("entries-scroll").focus()')
        for _ in range(3):
            press_key(browser, "ArrowDown", 40)
        settle(browser)
        c.equal("three arrows down: the third entry selected and focused",
                browser.evaluate(selected), [entries[2]["did"]] * 2)
        press_key(browser, "ArrowUp", 38)
        settle(browser)
        c.equal("an arrow up: the second entry", browser.evaluate(selected), [entries[1]["did"]] * 2)
        c.equal("the address follows the selection", browser.evaluate("location.hash"),
                f"#s={entries[1]['did']}")
        press_key(browser, "Escape", 27)
        settle(browser)
        c.equal("Escape clears the selection", browser.evaluate("location.hash"), "")
    # The list starts at the top of its column, under its one line; wide and narrow, with a
    # landblock open, nothing is cut off and nothing scrolls sideways.
    browser.evaluate('document.getElementById("entries-scroll").scrollTop = 0')
    settle(browser)
    if entries:
        gap = browser.evaluate(
            '(() => { const m = document.getElementById("main").getBoundingClientRect();'
            ' const tops = [...document.querySelectorAll("#entries .entry:not([hidden])")]'
            '.map((e) => e.getBoundingClientRect().top);'
            ' return Math.round(Math.min(...tops) - m.top); })()')
        c.check("the first entry at the top of the list's column", 0 <= gap <= 60, f"{gap} px down")

    def open_landblock(browser, width):
        if x["landblocks"]:
            pick_landblock(browser, x["landblocks"][0]["key"])
        browser.evaluate('document.getElementById("entries-scroll").scrollTop = 0')
        settle(browser)
    check_layout(c, browser, "the report", [(1400, 900), (700, 900)], open_landblock, screenshot)
    if x["landblocks"]:
        browser.evaluate('document.getElementById("lb-all").click()')
        settle(browser)

    # Filters by kind: one, then a second one with it, their counts, then from the keyboard.
    kinds = list(x["surface_counts"])
    with_kind = lambda names: [e for e in entries if set(e["kinds"]) & set(names)]  # noqa: E731
    c.equal("kind filters with their counts", browser.evaluate(FILTER_COUNTS % '"kinds"'),
            {k: len(with_kind([k])) for k in kinds})
    c.check("filter pixels: listed", click_filter(browser, "kinds", "pixels"))
    expect_view(c, browser, "filter pixels", with_kind(["pixels"]))
    click_filter(browser, "kinds", "added")
    expect_view(c, browser, "filter pixels + added", with_kind(["pixels", "added"]))
    c.equal("the address follows the kind filters", browser.evaluate("location.hash"), "#kind=added,pixels")
    click_filter(browser, "kinds", "pixels")
    click_filter(browser, "kinds", "added")
    c.equal("kind filters cleared: every change again", browser.evaluate(SHOWN), len(entries))
    browser.evaluate('document.querySelector("#kinds li[data-name=failed]").focus()')
    browser.press_enter()
    settle(browser)
    c.equal("filter failed from the keyboard, the focus kept",
            browser.evaluate(f'[{SHOWN}, document.activeElement.dataset.name]'),
            [len(with_kind(["failed"])), "failed"])
    browser.press_enter()
    settle(browser)

    # Filters by category, old or new.
    cats = sorted({e[s] for e in entries for s in ("old_category", "new_category")} - {"failed", "—"})
    in_cats = lambda names: [e for e in entries  # noqa: E731
                             if e["old_category"] in names or e["new_category"] in names]
    c.equal("category filters with their counts", browser.evaluate(FILTER_COUNTS % '"cats"'),
            {k: len(in_cats([k])) for k in cats})
    # The largest category, then the smallest with it, then a kind filter on top.
    ranked = sorted(cats, key=lambda k: (-len(in_cats([k])), k))
    if len(ranked) >= 2:
        one, two = ranked[0], ranked[-1]
        c.check(f"filter {one}: listed", click_filter(browser, "cats", one))
        expect_view(c, browser, f"filter {one} (old or new)", in_cats([one]))
        click_filter(browser, "cats", two)
        expect_view(c, browser, f"filter {one} + {two}", in_cats([one, two]))
        kind = entries[0]["kinds"][0]
        click_filter(browser, "kinds", kind)
        expect_view(c, browser, f"filter {one} + {two}, kind {kind}",
                    [e for e in in_cats([one, two]) if kind in e["kinds"]])
        click_filter(browser, "kinds", kind)
        click_filter(browser, "cats", one)
        click_filter(browser, "cats", two)
        c.equal("category filters cleared: every change again", browser.evaluate(SHOWN), len(entries))

    # Search: a whole id, a part in lower case with 0x, a part in the middle, no id.
    target = entries[len(entries) // 2]["did"]
    for text, part in ((target, target[2:]), ("0x080001", "080001"), ("0001", "0001"),
                       ("zz", None)):
        set_search(browser, text)
        want = [e for e in entries if part is not None and part in e["did"][2:]]
        expect_view(c, browser, f"search {text}", want)
    set_search(browser, "")

    # Every changed landblock: the first typed, the others by the next button.
    lbs = x["landblocks"]
    if lbs:
        pick_landblock(browser, lbs[0]["key"])
        check_landblock(c, browser, x, lbs[0], "typed")
        for lb in lbs[1:]:
            browser.evaluate('document.getElementById("lb-next").click()')
            browser.wait_for(f'document.getElementById("lb-status").textContent.startsWith("Landblock {lb["key"]}:")',
                             what=f"landblock {lb['key']} to open")
            settle(browser)
            check_landblock(c, browser, x, lb, "next button")
        # A gained surface's link leads to its entry: scrolled to, selected, in the address;
        # then again past a filter that hid it.
        lb = max((lb for lb in lbs if lb["gained"]), key=lambda lb: len(lb["entries"]), default=None)
        if lb:
            pick_landblock(browser, lb["key"])
            target = lb["gained"][0]
            entry_state = (
                f'(() => {{ const e = document.getElementById("e-{target}"); const r = e.getBoundingClientRect();'
                ' const s = document.getElementById("entries-scroll").getBoundingClientRect();'
                ' return [e.hidden, e.classList.contains("selected"), r.top >= s.top && r.bottom <= s.bottom,'
                ' location.hash]; })()')
            follow = f'document.querySelector(\'#details .entry-link[data-did="{target}"]\').click()'
            want = [False, True, True, f"#lb={lb['key'][2:]}&s={target}"]
            browser.evaluate('document.getElementById("entries-scroll").scrollTop = 1e9')
            settle(browser)
            browser.evaluate(follow)
            settle(browser)
            c.equal(f"landblock {lb['key']}: link to {target} shows its entry", browser.evaluate(entry_state), want)
            kind = next(k for k in kinds if not any(k in e["kinds"] for e in entries if e["did"] == target))
            click_filter(browser, "kinds", kind)
            browser.evaluate(follow)
            settle(browser)
            c.equal(f"landblock {lb['key']}: link to {target} past filter {kind}",
                    browser.evaluate(entry_state), want)
        browser.evaluate('document.getElementById("lb-all").click()')
        settle(browser)
        c.equal("back to every change", [browser.evaluate(SHOWN), browser.evaluate(LANDBLOCK_PANEL)["hidden"]],
                [len(entries), True])
        browser.evaluate('(() => { const i = document.getElementById("lb-input"); i.focus(); i.select(); })()')
        browser.insert_text("FFFE")
        browser.press_enter()
        c.equal("a landblock without changes", browser.evaluate('document.getElementById("lb-status").textContent'),
                "no change in landblock 0xFFFE")

    # The view opened from an address, then the address changed under the page.
    lb = max(lbs, key=lambda lb: len(lb["entries"]), default=None)
    if lb:
        scoped = [e for e in entries if e["did"] in lb["entries"]]
        kind = scoped[0]["kinds"][0]
        kept = [e for e in scoped if kind in e["kinds"]]
        hash_ = f"#lb={lb['key'][2:]}&kind={kind}&s={kept[-1]['did']}"
        browser.navigate("about:blank")
        browser.navigate(url + hash_)
        browser.wait_for('document.body && document.body.dataset.state === "ready"', timeout=60,
                         what="the page opened at an address")
        settle(browser)
        # Before the list is scrolled through: the selected entry is on screen.
        c.equal(f"opened at {hash_}: entry selected",
                browser.evaluate('[...document.querySelectorAll(".entry.selected")].map((e) => e.dataset.did)'),
                [kept[-1]["did"]])
        expect_view(c, browser, f"opened at {hash_}", kept)
        cat = ranked[-1] if ranked else "Stone"
        browser.evaluate(f'location.hash = "#cat={cat}"')
        browser.wait_for('/ changed landblocks?$/.test(document.getElementById("lb-status").textContent)',
                         what="every change again")
        settle(browser)
        expect_view(c, browser, f"address changed to #cat={cat}", in_cats([cat]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--report", required=True, help="the report folder (holds index.html)")
    parser.add_argument("--expect", required=True, help="the expectations (JSON, see above)")
    parser.add_argument("--screenshot", help="where to save a PNG of the page")
    parser.add_argument("--chromium", default=CHROMIUM)
    args = parser.parse_args()

    with open(args.expect, encoding="utf-8") as f:
        x = json.load(f)
    if not os.path.isfile(os.path.join(args.report, "index.html")):
        print(f"no index.html in {args.report}", file=sys.stderr)
        return 1
    c = Checker()
    log = os.path.join(os.path.dirname(os.path.abspath(args.expect)), "chromium.log")
    return run_in_browser(c, lambda: Browser(args.chromium, log_path=log, extra_flags=FLAGS),
                          lambda browser: run_checks(browser, args.report, x, c, args.screenshot))


if __name__ == "__main__":
    sys.exit(main())
