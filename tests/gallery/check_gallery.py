#!/usr/bin/env python3
"""Opens a gallery in headless Chromium and checks through the DOM what a person would see
against the expectations: every tile's label and category, the category counts, a filter on
one and on two categories, the rule filter (its counts, alone, with a category, two rules, from
the keyboard), searches, the details of some surfaces (numbers, landblocks that
use them), landblock views (their surfaces, histogram and failures, reached by typing a key,
by the next button and by a link), the failures with their reasons, the view kept in the
page's address, that every number in the details fits in the panel (at 1400 x 900), and that
the page reported no error.

Given the world's database (--db), also what the review shows, read from the database: each
surface's rule with its condition (as the table of docs/categories.md states it), its surface type's flag
bits, its chain (texture list, texture with format and size, palette), its identical twins;
a failure's chain; each landblock's unreadable records with their reasons; the grid sorted
by landblock count and by size; and the messages for addresses the page cannot honour.

    check_gallery.py --gallery DIR --expect EXPECT.json [--db WORLD.db] [--screenshot OUT.png]
                     [--chromium /usr/bin/chromium] [--details N]

EXPECT.json:
    {"surfaces":   [{"did": "0x08000100", "category": "Stone", "surface_type": 2, "rule": 10,
                     "mean_rgb": [..3..], "std_dev": [..3..], "luminance": .., "variance": ..,
                     "dominant_hue": .., "saturation": .., "width": 64, "height": 64,
                     "solid": false}, ...],
     "failures":   [{"did": "0x08000300", "reason": "...", "step": "texture"}, ...],
     "landblocks": [{"key": "0xA9B4", "surfaces": ["0x08000100", ...]}, ...]}
Ids and keys are hexadecimal text in any case ("0x8000100" is 0x08000100). The ten measured
numbers may be strings (compared exactly with the page: the audit document's text) or JSON
numbers (compared as 32-bit floats; null for NaN and infinities); "step" is optional, and so is
"rule" (the rule that decided the surface, 0 when unknown; without it the rule filter is not
checked). Every
landblock of the gallery must be listed, with all its surfaces (failed ones included): the
landblocks that use a surface are derived from them.

Exit status 0 when every check passed, 1 otherwise (each failure is printed), 2 when the
browser could not be used.
"""

import argparse
import json
import os
import re
import sqlite3
import struct
import sys
from collections import Counter, defaultdict

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp_browser import CHROMIUM, Browser  # noqa: E402
from page_checks import Checker, check_layout, run_in_browser, short  # noqa: E402,F401

NUMBERS = ["mean_rgb", "std_dev", "luminance", "variance", "dominant_hue", "saturation"]

# Scrolls the grid from top to bottom and returns every tile drawn on the way, in view order.
COLLECT_TILES = """
(async () => {
  const frames = (n) => new Promise((resolve) => {
    const step = () => (n-- > 0 ? requestAnimationFrame(step) : setTimeout(resolve, 0));
    step();
  });
  const scroller = document.getElementById("grid-scroll");
  const seen = new Map();
  scroller.scrollTop = 0;
  for (let guard = 0; guard < 100000; guard++) {
    await frames(2);
    for (const tile of document.querySelectorAll("#grid .tile:not([hidden])")) {
      const pic = tile.querySelector(".pic").style.backgroundImage;
      seen.set(Number(tile.dataset.index), {
        did: tile.querySelector(".id").textContent,
        category: tile.querySelector(".cat .name").textContent,
        picture: /pictures\\/\\d+\\.png/.test(pic),
      });
    }
    if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1) break;
    scroller.scrollTop += Math.max(1, scroller.clientHeight - 20);
  }
  scroller.scrollTop = 0;
  await frames(2);
  return {
    shown: Number(document.getElementById("shown").dataset.count),
    tiles: [...seen.entries()].sort((a, b) => a[0] - b[0]).map((e) => e[1]),
  };
})()
"""

CATEGORY_COUNTS = """
Object.fromEntries([...document.querySelectorAll("#cats li")].map(
  (li) => [li.dataset.cat, Number(li.dataset.count)]))
"""

# The rule filter's entries: number, what the entry reads, count, whether it is on.
RULE_ENTRIES = """
[...document.querySelectorAll("#rules li")].map((li) => ({rule: Number(li.dataset.rule),
  text: li.querySelector(".name").textContent, count: Number(li.dataset.count),
  on: li.getAttribute("aria-checked") === "true"}))
"""

FAILURES = """
[...document.querySelectorAll("#failures li")].map((li) => ({
  did: li.querySelector("code").textContent,
  step: li.querySelector(".step").textContent,
  reason: li.querySelector(".reason").textContent}))
"""

DETAILS = """
(() => {
  const panel = document.getElementById("details");
  const field = (name) => {
    const e = panel.querySelector('[data-field="' + name + '"]');
    return e ? e.textContent.trim() : null;
  };
  const out = {did: field("did"), category: field("category")};
  for (const k of ["surface_type", "width", "height", "solid", "luminance", "variance",
                   "dominant_hue", "saturation"]) out[k] = field(k);
  for (const k of ["mean_rgb", "std_dev"]) out[k] = [0, 1, 2].map((n) => field(k + "." + n));
  const note = panel.querySelector(".note[data-count]");
  out.users_count = note ? Number(note.dataset.count) : null;
  out.users = [...panel.querySelectorAll(".users .lb-link")].map((b) => b.textContent);
  out.hidden = panel.hidden;
  return out;
})()
"""

# The numbers of the details (and the other fields) that do not fit inside the panel.
CUT_FIELDS = """
(() => {
  const panel = document.getElementById("details");
  const box = panel.getBoundingClientRect();
  const right = box.left + panel.clientLeft + panel.clientWidth;
  return [...panel.querySelectorAll("[data-field]")].filter((e) => {
    const r = e.getBoundingClientRect();
    return r.width > 0 && (r.left < box.left - 0.5 || r.right > right + 0.5);
  }).map((e) => e.dataset.field + " " + JSON.stringify(e.textContent.slice(0, 40)));
})()
"""

REVIEW_DETAILS = """
(() => {
  const panel = document.getElementById("details");
  const field = (name) => {
    const e = panel.querySelector('[data-field="' + name + '"]');
    return e ? e.textContent.trim() : null;
  };
  const twins = panel.querySelector(".twins");
  return {rule: field("rule"), condition: field("rule_condition"), flags: field("surface_type_flags"),
          chain: field("chain"), twins: twins ? Number(twins.dataset.count) : null,
          twin_ids: [...panel.querySelectorAll(".twins .id-link")].map((b) => b.textContent)};
})()
"""


def f32(x):
    return struct.unpack("<f", struct.pack("<f", float(x)))[0]


def number_matches(shown, want):
    """A number as the page shows it against the expectation: the same text, or the same
    32-bit float when the expectation is a JSON number."""
    if isinstance(want, str):
        return shown == want
    if want is None:
        return shown == "null"
    try:
        return f32(shown) == f32(want)
    except (TypeError, ValueError):
        return False


def counted(n, noun):
    """"1 surface", "2 surfaces": as the pages count."""
    return f"{n:,} {noun}" + ("" if n == 1 else "s")


class World:
    """The expectations, with what the checks derive from them."""

    def __init__(self, data):
        # Ids and keys in the page's form whatever their case or width: 0x08000100, 0xA9B4.
        did = lambda text: "0x%08X" % int(text, 16)  # noqa: E731
        self.surfaces = [{**s, "did": did(s["did"])} for s in data["surfaces"]]
        self.failures = [{**f, "did": did(f["did"])} for f in data.get("failures", [])]
        self.by_did = {s["did"]: s for s in self.surfaces}
        self.failed = {f["did"]: f for f in self.failures}
        self.landblocks = {"0x%04X" % int(lb["key"], 16): [did(d) for d in lb["surfaces"]]
                           for lb in data.get("landblocks", [])}
        self.keys = sorted(self.landblocks, key=lambda k: int(k, 16))
        self.users = defaultdict(list)
        for key in self.keys:
            for did in self.landblocks[key]:
                self.users[did].append(key)
        self.categories = Counter(s["category"] for s in self.surfaces)
        self.rules = ({s["did"]: s["rule"] for s in self.surfaces}
                      if all("rule" in s for s in self.surfaces) else None)
        self.db = None
        # Unreadable records per landblock: (record, reason, asked_by or None when unknown).
        self.problems = {"0x%04X" % int(lb["key"], 16):
                         [("0x%08X" % int(p["record"], 16), p["reason"], p.get("asked_by"))
                          for p in lb["problems"]]
                         for lb in data.get("landblocks", []) if lb.get("problems")}

    def read_database(self, path):
        """What the review shows, from the world's database."""
        with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as con:
            con.row_factory = sqlite3.Row
            self.db = {r["did"]: dict(r) for r in con.execute(
                "SELECT did, category, rule, rule_category, surface_type, fingerprint, texture_list,"
                " texture, palette, format, texture_width, texture_height, texture_bytes,"
                " failed_record, landblocks FROM surface")}
            columns = {row[1] for row in con.execute("PRAGMA table_info(surface)")}
            self.suggestions = "suggested_category" in columns and con.execute(
                "SELECT count(*) FROM surface WHERE suggested_category IS NOT NULL").fetchone()[0]
            self.problems = defaultdict(list)
            for r in con.execute("SELECT landblock, record, reason FROM problem ORDER BY landblock, record"):
                self.problems["0x%04X" % r["landblock"]].append(("0x%08X" % r["record"], r["reason"], None))
        by_fp = defaultdict(list)
        for did, row in self.db.items():
            if row["fingerprint"] and row["category"] is not None:
                by_fp[row["fingerprint"]].append(did)
        self.twins = {d: sorted((t for t in group if t != d), key=lambda x: int(x, 16))
                      for group in by_fp.values() for d in group}

    def ids_of(self, dids):
        return sorted(dids, key=lambda d: int(d, 16))


def tiles_of(browser):
    return browser.evaluate(COLLECT_TILES, timeout=600)


def settle(browser):
    browser.wait_for('document.body.dataset.loading === "0"', what="data files to load")
    browser.evaluate("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")


def set_search(browser, text):
    browser.evaluate('(() => { const s = document.getElementById("search"); s.focus(); s.select(); })()')
    if text:
        browser.insert_text(text)
    else:
        browser.evaluate('(() => { const s = document.getElementById("search"); s.value = "";'
                         ' s.dispatchEvent(new Event("input", {bubbles: true})); })()')
    settle(browser)


def click_filter(browser, selector):
    """Clicks the filter entry `selector`; False when the page does not list it."""
    found = browser.evaluate(
        f'(() => {{ const li = document.querySelector({json.dumps(selector)});'
        ' if (li) li.click(); return Boolean(li); })()')
    settle(browser)
    return found


def click_category(browser, name):
    return click_filter(browser, f"#cats li[data-cat={json.dumps(name)}]")


def click_rule(browser, number):
    return click_filter(browser, f'#rules li[data-rule="{number}"]')


def rule_counts(browser):
    return {e["rule"]: e["count"] for e in browser.evaluate(RULE_ENTRIES)}


def check_rule_filter(c, browser, world, all_dids):
    """The filter by the rule that decided a surface: every rule of the classifier's table
    listed with its number, what it gives and its condition, counted; one rule alone, with a
    category (each filter counting what the other keeps), two rules at once, in the address,
    and from the keyboard."""
    rules = world.rules
    table = readme_rules(gives=True)
    entries = browser.evaluate(RULE_ENTRIES)
    numbers = sorted(table) + ([0] if 0 in rules.values() else [])
    c.equal("rule filter: every rule of the table listed, in order (and the unknown)",
            [e["rule"] for e in entries], numbers)
    c.equal("rule filter: what each rule gives and its condition",
            [e["text"] for e in entries],
            [f"→ {table[n][1]}{table[n][0]}" for n in sorted(table)] +
            (["not recorded"] if 0 in numbers else []))
    counted_rules = Counter(rules.values())
    c.equal("rule filter: the surfaces each rule decided", rule_counts(browser),
            {n: counted_rules.get(n, 0) for n in numbers})
    # A category that several rules gave, and the rule that gave most of it: together they
    # show less than the category alone.
    by_category = defaultdict(Counter)
    for d in all_dids:
        by_category[world.by_did[d]["category"]][rules[d]] += 1
    category = max(by_category, key=lambda k: (len(by_category[k]), sum(by_category[k].values()), k))
    one = max(by_category[category], key=lambda n: (by_category[category][n], -n))
    ranked = sorted(counted_rules, key=lambda n: (-counted_rules[n], n))
    c.check(f"rule {one}: listed", click_rule(browser, one))
    decided = [d for d in all_dids if rules[d] == one]
    expect_view(c, browser, world, f"rule {one}", decided)
    c.equal(f"rule {one}: the category counts are of its surfaces", browser.evaluate(CATEGORY_COUNTS),
            {name: sum(world.by_did[d]["category"] == name for d in decided) for name in world.categories})
    c.check(f"rule {one}: in the address", f"rule={one}" in browser.evaluate("location.hash"),
            browser.evaluate("location.hash"))
    # With a category: the surfaces of both; the rule counts are of that category's surfaces.
    click_category(browser, category)
    expect_view(c, browser, world, f"rule {one} and category {category}",
                [d for d in decided if world.by_did[d]["category"] == category])
    in_category = Counter(rules[d] for d in all_dids if world.by_did[d]["category"] == category)
    c.equal(f"category {category}: the rule counts are of its surfaces", rule_counts(browser),
            {n: in_category.get(n, 0) for n in numbers})
    click_category(browser, category)
    if len(ranked) > 1:
        two = next(n for n in reversed(ranked) if n != one)
        click_rule(browser, two)
        expect_view(c, browser, world, f"rules {one} and {two}",
                    [d for d in all_dids if rules[d] in (one, two)])
        click_rule(browser, two)
    click_rule(browser, one)
    c.equal("rule filter cleared: every surface again",
            browser.evaluate('Number(document.getElementById("shown").dataset.count)'), len(all_dids))
    # From the keyboard: Enter on a focused rule filters, and the focus stays on it.
    browser.evaluate(f'document.querySelector(\'#rules li[data-rule="{one}"]\').focus()')
    browser.press_enter()
    settle(browser)
    got = browser.evaluate('[Number(document.getElementById("shown").dataset.count),'
                           ' document.activeElement.dataset.rule]')
    c.equal(f"rule {one} from the keyboard", got, [len(decided), str(one)])
    browser.press_enter()
    settle(browser)


def expect_view(c, browser, world, name, dids):
    got = tiles_of(browser)
    want = [{"did": d, "category": world.by_did[d]["category"], "picture": True}
            for d in world.ids_of(dids)]
    c.equal(f"{name}: count shown", got["shown"], len(want))
    c.equal(f"{name}: tiles (label, category, picture) in id order", got["tiles"], want)


def check_details(c, browser, world, did):
    s = world.by_did[did]
    set_search(browser, did)
    browser.evaluate(f'document.querySelector(\'#grid .tile[data-did="{did}"]\').click()')
    browser.wait_for(f'document.getElementById("details").dataset.ready === "1" && '
                     f'document.getElementById("details").dataset.did === "{did}"',
                     what=f"details of {did}")
    d = browser.evaluate(DETAILS)
    c.equal(f"details {did}: id and category", [d["did"], d["category"]], [did, s["category"]])
    c.equal(f"details {did}: surface type, width, height, solid",
            [d["surface_type"], d["width"], d["height"], d["solid"]],
            [str(s["surface_type"]), str(s["width"]), str(s["height"]),
             "true" if s["solid"] else "false"])
    for key in NUMBERS:
        want = s[key] if isinstance(s[key], list) else [s[key]]
        shown = d[key] if isinstance(d[key], list) else [d[key]]
        ok = len(want) == len(shown) and all(number_matches(g, w) for g, w in zip(shown, want))
        c.check(f"details {did}: {key}", ok, f"shown {shown}, expected {want}")
    users = world.users.get(did, [])
    c.equal(f"details {did}: number of landblocks using it", d["users_count"], len(users))
    c.equal(f"details {did}: landblocks listed (all, or the first hundred)", d["users"], users[:100])
    c.equal(f"details {did}: every number whole inside the panel", browser.evaluate(CUT_FIELDS), [])
    if "kinds" in s:
        want = [[name, count, ["0x%08X" % int(i, 16) for i in ids]]
                for name, (count, ids) in zip(["mesh", "setup", "cell"], s["kinds"]) if count]
        c.equal(f"details {did}: meshes, setups and cells using it (count, first ids)",
                browser.evaluate(KINDS), want)
    if world.db:
        check_review_details(c, browser, world, did)
    set_search(browser, "")


def pick_landblock_by_typing(browser, key):
    browser.evaluate('(() => { const i = document.getElementById("lb-input"); i.focus(); i.select(); })()')
    browser.insert_text(key[2:])
    browser.press_enter()
    browser.wait_for(f'document.getElementById("lb-status").textContent.startsWith("Landblock {key}:")',
                     what=f"landblock {key} to open")
    settle(browser)


def check_landblock(c, browser, world, key, how):
    dids = world.landblocks[key]
    decoded = [d for d in dids if d in world.by_did]
    failed = [d for d in dids if d in world.failed]
    expect_view(c, browser, world, f"landblock {key} ({how})", decoded)
    status = browser.evaluate('document.getElementById("lb-status").textContent')
    c.check(f"landblock {key}: its status counts its surfaces",
            re.fullmatch(re.escape(f"Landblock {key}: {counted(len(decoded), 'surface')}") + r"(, .*)?",
                         status), repr(status))
    histogram = Counter(world.by_did[d]["category"] for d in decoded)
    counts = browser.evaluate(CATEGORY_COUNTS)
    c.equal(f"landblock {key}: histogram",
            {k: v for k, v in counts.items() if v}, dict(histogram))
    shown_failures = [f["did"] for f in browser.evaluate(FAILURES)]
    c.equal(f"landblock {key}: its failed surfaces", shown_failures, world.ids_of(failed))


PICK_TWO_LANDBLOCKS = """
(() => {
  const input = document.getElementById("lb-input");
  for (const key of [%s, %s]) {
    input.value = key;
    input.dispatchEvent(new KeyboardEvent("keydown", {key: "Enter", bubbles: true}));
  }
})()
"""


def check_quick_clicks(c, browser, world, loaded_shards):
    """Answers that arrive out of order: a second click before the first one's data came."""
    dids = [s["did"] for s in world.surfaces]
    if len(dids) >= 2:
        # The panel of a newly clicked surface is not marked ready before its numbers are in.
        a, b = dids[0], dids[-1]
        set_search(browser, a)
        browser.evaluate(f'document.querySelector(\'#grid .tile[data-did="{a}"]\').click()')
        browser.wait_for('document.getElementById("details").dataset.ready === "1"')
        set_search(browser, b)
        ready = browser.evaluate(
            f'(() => {{ document.querySelector(\'#grid .tile[data-did="{b}"]\').click();'
            ' return document.getElementById("details").dataset.ready || null; })()')
        c.equal(f"details of {b} not marked ready before its numbers load", ready, None)
        browser.wait_for('document.getElementById("details").dataset.ready === "1"')
        set_search(browser, "")
    # A landblock picked while an earlier pick still loads: the later one is shown.
    slow = [k for k in world.keys if k[2:4] not in loaded_shards]
    fast = [k for k in world.keys if k[2:4] in loaded_shards]
    pairs = [(s, f) for s in slow for f in fast[:1]
             if sorted(world.landblocks[s]) != sorted(world.landblocks[f])]
    if not pairs:
        print("      (no two landblock data files to race: quick landblock picks not checked)")
        return
    slow_key, fast_key = pairs[0]
    browser.evaluate('document.getElementById("lb-all").click()')
    settle(browser)
    browser.evaluate(PICK_TWO_LANDBLOCKS % (json.dumps(slow_key[2:]), json.dumps(fast_key[2:])))
    settle(browser)
    status = browser.evaluate('document.getElementById("lb-status").textContent')
    c.check(f"landblock {slow_key} then {fast_key} picked at once: {fast_key} shown",
            status.startswith(f"Landblock {fast_key}:"), f"status {status!r}")
    check_landblock(c, browser, world, fast_key, f"picked right after {slow_key}")
    browser.evaluate('document.getElementById("lb-all").click()')
    settle(browser)


def check_address(c, browser, world, url):
    """The view kept in the address: opened from it, changed through it, written back."""
    key = max(world.keys, key=lambda k: (len(world.landblocks[k]), -int(k, 16)), default=None)
    decoded = [d for d in world.landblocks.get(key, []) if d in world.by_did]
    if not decoded:
        print("      (no landblock with decoded surfaces: the address not checked)")
        return
    cat = Counter(world.by_did[d]["category"] for d in decoded).most_common(1)[0][0]
    kept = [d for d in decoded if world.by_did[d]["category"] == cat]
    hash_ = f"#lb={key[2:]}&cat={cat}&s={kept[0]}"
    browser.navigate("about:blank")
    browser.navigate(url + hash_)
    browser.wait_for('document.body && document.body.dataset.state === "ready"', timeout=60,
                     what="the page opened at an address")
    browser.wait_for(f'document.getElementById("details").dataset.ready === "1" && '
                     f'document.getElementById("details").dataset.did === "{kept[0]}"',
                     what=f"details of {kept[0]} from the address")
    expect_view(c, browser, world, f"opened at {hash_}", kept)
    # The address follows the page: the category filter cleared, the details closed.
    click_category(browser, cat)
    browser.evaluate('document.querySelector("#details .close").click()')
    c.equal("the address follows the view", browser.evaluate("location.hash"), f"#lb={key[2:]}")
    # And the page follows the address: a search typed into it.
    target = world.ids_of(decoded)[-1]
    browser.evaluate(f'location.hash = "#q={target[2:]}"')
    browser.wait_for('/ landblocks?$/.test(document.getElementById("lb-status").textContent)',
                     what="the whole world again")
    settle(browser)
    expect_view(c, browser, world, f"address changed to #q={target[2:]}",
                [d for d in world.by_did if target[2:] in d[2:]])


def readme_rules(gives=False):
    """The rule table of docs/categories.md: number -> condition (with `gives`, number ->
    (condition, what it gives))."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                        "categories.md")
    rules = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"^\| (\d+) \| (.+?) \| (.+?) \|$", line)
            if m:
                rules[int(m.group(1))] = (m.group(2), m.group(3)) if gives else m.group(2)
    return rules


RULES = readme_rules()
FLAG_NAMES = {0x04: "0x04 foliage", 0x10: "0x10 water", 0x40: "0x40 lava"}


def chain_parts(row):
    """What the details' chain must say of a database row."""
    parts = []
    if row["texture_list"] is not None:
        parts.append("texture list 0x%08X" % row["texture_list"])
    if row["texture"] is not None:
        size = []
        if row["format"]:
            size.append(row["format"])
        if row["texture_width"] is not None:
            size.append(f"{row['texture_width']} × {row['texture_height']}")
        if row["texture_bytes"] is not None:
            size.append(f"{row['texture_bytes']:,} bytes")
        parts.append("texture 0x%08X" % row["texture"] + (f" ({', '.join(size)})" if size else ""))
    if row["palette"] is not None:
        parts.append("palette 0x%08X" % row["palette"])
    return parts


def check_flags(c, name, shown, surface_type):
    want_prefix = "0x%08X" % surface_type
    named = [n for bit, n in FLAG_NAMES.items() if surface_type & bit]
    missing = [n for n in named if n not in (shown or "")]
    extra = [n for bit, n in FLAG_NAMES.items() if not surface_type & bit and n in (shown or "")]
    c.check(f"{name}: surface type in hex with its flag bits named",
            shown is not None and shown.startswith(want_prefix) and not missing and not extra,
            f"shown {shown!r} for type {surface_type}")


def check_chain(c, name, shown, row):
    parts = chain_parts(row)
    if row["failed_record"]:
        parts.append("failed at " + row["failed_record"])
    ok = shown is not None and all(p in shown for p in parts)
    if not parts:
        ok = ok and "solid colour" in shown
    c.check(f"{name}: chain {' → '.join(parts) or '(solid)'}", ok, f"shown {shown!r}")


def check_review_details(c, browser, world, did):
    row = world.db[did]
    d = browser.evaluate(REVIEW_DETAILS)
    rule = row["rule"]
    c.check(f"details {did}: rule {rule} with its condition",
            rule is not None and d["rule"] is not None and d["rule"].startswith(f"{rule} → {row['rule_category']}")
            and d["condition"] == RULES.get(rule), f"shown {d['rule']!r}, condition {d['condition']!r}")
    check_flags(c, f"details {did}", d["flags"], row["surface_type"])
    check_chain(c, f"details {did}", d["chain"], row)
    twins = world.twins.get(did, [])
    c.equal(f"details {did}: identical twins", [d["twins"], d["twin_ids"]], [len(twins), twins[:100]])


SORTED_TILES = """
(async () => {
  const select = document.getElementById("sort");
  select.value = %s;
  select.dispatchEvent(new Event("change"));
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const tiles = [...document.querySelectorAll("#grid .tile:not([hidden])")];
  tiles.sort((a, b) => {
    const ta = a.style.transform.match(/-?[\\d.]+/g).map(Number);
    const tb = b.style.transform.match(/-?[\\d.]+/g).map(Number);
    return ta[1] - tb[1] || ta[0] - tb[0];
  });
  return tiles.map((t) => [t.dataset.did, Number(t.dataset.landblocks)]);
})()
"""


def check_problems(c, browser, world):
    """A landblock's unreadable records beside its failed surfaces: the record, why, and who
    asked for it (when the expectations say)."""
    with_problems = [k for k in world.keys if world.problems.get(k)]
    for key in with_problems[:2]:
        pick_landblock_by_typing(browser, key)
        shown = browser.evaluate('[...document.querySelectorAll("#problems li")].map((li) =>'
                                 ' [li.dataset.record, li.querySelector(".reason").textContent,'
                                 ' li.querySelector(".asked") ? li.querySelector(".asked").textContent : ""])')
        want = world.problems[key]
        c.equal(f"landblock {key}: its unreadable records with their reasons",
                [tuple(s[:2]) for s in shown], [w[:2] for w in want])
        if all(w[2] is not None for w in want):
            c.equal(f"landblock {key}: who asked for each", [s[2] for s in shown],
                    [f"asked for by {w[2]}" if w[2] else "" for w in want])
        title = browser.evaluate('document.getElementById("problems-title").textContent')
        c.check(f"landblock {key}: the records counted", title.endswith(f"({len(want)})"), title)
    if not with_problems:
        print("      (no landblock with unreadable records: their list not checked)")
    browser.evaluate('document.getElementById("lb-all").click()')
    settle(browser)


KINDS = """
[...document.querySelectorAll("#details .kind")].map((k) => [k.dataset.kind, Number(k.dataset.count),
  [...k.querySelectorAll(".users > *")].map((e) => e.textContent)])
"""


def check_review(c, browser, world, url):
    """What the review shows beyond the details: sorting, landblock problems, a failure's
    chain, twins, the address's messages."""
    # Sorting: by the landblocks using each surface, most first; by size, largest first.
    set_search(browser, "")
    rows = {d: world.db[d] for d in world.by_did}
    first_screen = browser.evaluate('document.querySelectorAll("#grid .tile:not([hidden])").length')
    for key, order in (("landblocks", lambda d: (-len(world.users.get(d, [])), int(d, 16))),
                       ("size", lambda d: (-world.by_did[d]["width"] * world.by_did[d]["height"], int(d, 16)))):
        got = browser.evaluate(SORTED_TILES % json.dumps(key))
        want = sorted(world.by_did, key=order)[:len(got)]
        c.check(f"sort by {key}: the first screen in that order", len(got) >= min(first_screen, len(rows))
                and [g[0] for g in got] == want, f"got {[g[0] for g in got][:12]}, expected {want[:12]}")
        if key == "landblocks":
            c.equal("each tile shows its landblock count", [g[1] for g in got],
                    [len(world.users.get(d, [])) for d in want])
    browser.evaluate(SORTED_TILES % json.dumps("id"))
    # The sort by confidence is offered only when the run has suggestions.
    c.equal("the sort by confidence offered only with suggestions", browser.evaluate(
        'document.querySelector(\'#sort option[value="confidence"]\').hidden'), not world.suggestions)

    # A failure's chain as far as it was read.
    for f in world.failures[:3]:
        did = f["did"]
        browser.evaluate(f'document.querySelector(\'#failures li[data-did="{did}"]\').click()')
        browser.wait_for(f'document.getElementById("details").dataset.did === "{did}"')
        d = browser.evaluate(REVIEW_DETAILS)
        check_chain(c, f"failure {did}", d["chain"], world.db[did])
        if world.db[did]["surface_type"] is not None:
            check_flags(c, f"failure {did}", d["flags"], world.db[did]["surface_type"])

    # A twin opens from the details.
    pairs = [(d, t[0]) for d, t in world.twins.items() if t and d in world.by_did]
    if pairs:
        a, b = sorted(pairs)[0]
        browser.navigate("about:blank")
        browser.navigate(url + f"#s={a}")
        browser.wait_for('document.body && document.body.dataset.state === "ready"', timeout=60)
        browser.wait_for(f'document.getElementById("details").dataset.ready === "1" && '
                         f'document.getElementById("details").dataset.did === "{a}"', timeout=60)
        browser.evaluate(f'[...document.querySelectorAll("#details .twins .id-link")]'
                         f'.find((e) => e.textContent === "{b}").click()')
        browser.wait_for(f'document.getElementById("details").dataset.ready === "1" && '
                         f'document.getElementById("details").dataset.did === "{b}"', what=f"twin {b} opened")
        c.check(f"twin {b} opened from the details of {a}", True)

    # Addresses: the key as the page shows it, and what the page cannot show, said.
    def open_at(hash_):
        browser.navigate("about:blank")
        browser.navigate(url + hash_)
        browser.wait_for('document.body && document.body.dataset.state === "ready"', timeout=60)
        settle(browser)
        return browser.evaluate('({notice: document.getElementById("notice").hidden ? "" :'
                                ' document.getElementById("notice").textContent,'
                                ' status: document.getElementById("lb-status").textContent,'
                                ' details: document.getElementById("details").hidden ? null :'
                                ' document.getElementById("details").dataset.did})')
    if world.keys:
        key = world.keys[-1]
        got = open_at(f"#lb={key}")
        c.check(f"address #lb={key} (the page's own form) opens the landblock",
                got["status"].startswith(f"Landblock {key}:") and not got["notice"], str(got))
    unknown_key = next("0x%04X" % k for k in range(0xFFFF, 0, -1) if "0x%04X" % k not in world.landblocks)
    got = open_at(f"#lb={unknown_key}")
    c.check(f"address #lb={unknown_key} (unknown): a message", f"No landblock {unknown_key}" in got["notice"], str(got))
    known = set(world.by_did) | set(world.failed)
    unknown_id = next("0x%08X" % i for i in range(0x08FFFFFF, 0, -1) if "0x%08X" % i not in known)
    got = open_at(f"#s={unknown_id}")
    c.check(f"address #s={unknown_id} (unknown): a message", f"No surface {unknown_id}" in got["notice"], str(got))
    if world.failures:
        failed = world.failures[0]["did"]
        got = open_at(f"#s={failed}")
        c.check(f"address #s={failed} (a failed surface): its failure entry opens",
                got["details"] == failed and not got["notice"], str(got))
        set_search(browser, failed)
        notice = browser.evaluate('document.getElementById("notice").hidden ? "" :'
                                  ' document.getElementById("notice").textContent')
        c.check(f"search {failed} (a failed surface): a message points to its failure",
                notice.startswith(f"{failed} failed to decode"), repr(notice))
        set_search(browser, "")


def run_checks(browser, gallery, world, args, c):
    url = "file://" + os.path.join(os.path.abspath(gallery), "index.html")
    browser.navigate(url)
    browser.wait_for('document.body && document.body.dataset.state !== "loading"', timeout=60,
                     what="the page to draw its first screen")
    state = browser.evaluate("document.body.dataset.state")
    if not c.equal("page drew its first screen", state, "ready"):
        return
    first = browser.evaluate("window.qvMetrics.firstScreen")
    print(f"      first screen drawn at {first:.0f} ms")

    all_dids = [s["did"] for s in world.surfaces]
    expect_view(c, browser, world, "all surfaces", all_dids)
    # The header as the run said it: every surface met, then how many decoded and failed.
    distinct = len(world.surfaces) + len(world.failures)
    c.equal("the run's line", browser.evaluate('document.getElementById("run").textContent')
            .split(" · ")[:4],
            [counted(distinct, "surface"), f"{len(world.surfaces):,} decoded",
             f"{len(world.failures):,} failed", counted(len(world.keys), "landblock")])
    counts = browser.evaluate(CATEGORY_COUNTS)
    c.equal("category filters with their counts", counts, dict(sorted(world.categories.items())))

    # Filters: the largest category, then a second one with it.
    ranked = [name for name, _ in sorted(world.categories.items(), key=lambda kv: (-kv[1], kv[0]))]
    if ranked:
        one = ranked[0]
        c.check(f"filter {one}: listed", click_category(browser, one))
        expect_view(c, browser, world, f"filter {one}",
                    [d for d in all_dids if world.by_did[d]["category"] == one])
    if len(ranked) > 1:
        two = ranked[-1]
        c.check(f"filter {two}: listed", click_category(browser, two))
        expect_view(c, browser, world, f"filter {one} + {two}",
                    [d for d in all_dids if world.by_did[d]["category"] in (one, two)])
        click_category(browser, two)
    if ranked:
        click_category(browser, one)
        got = browser.evaluate('Number(document.getElementById("shown").dataset.count)')
        c.equal("filters cleared: every surface again", got, len(all_dids))
        # From the keyboard: Enter on a focused category filters, and the focus stays.
        browser.evaluate(f'document.querySelector(\'#cats li[data-cat={json.dumps(one)}]\').focus()')
        browser.press_enter()
        settle(browser)
        got = browser.evaluate('[Number(document.getElementById("shown").dataset.count),'
                               ' document.activeElement.dataset.cat]')
        c.equal(f"filter {one} from the keyboard", got, [world.categories[one], one])
        browser.press_enter()
        settle(browser)

    if world.rules is not None and all_dids:
        check_rule_filter(c, browser, world, all_dids)

    # Searches: one whole id, a part of the ids, something that is no id.
    if all_dids:
        target = all_dids[len(all_dids) // 2]
        set_search(browser, target)
        expect_view(c, browser, world, f"search {target}", [target])
        part = target[2:8]
        set_search(browser, part)
        expect_view(c, browser, world, f"search {part}", [d for d in all_dids if part in d[2:]])
        set_search(browser, "zz")
        c.equal("search zz: nothing", browser.evaluate(
            'Number(document.getElementById("shown").dataset.count)'), 0)
        set_search(browser, "")

    # Details: the most used surface (its list is cut at a hundred when longer), then some
    # spread over the ids.
    sample = []
    if all_dids:
        sample.append(max(all_dids, key=lambda d: (len(world.users.get(d, [])), d)))
        step = max(1, len(all_dids) // max(1, args.details))
        sample += all_dids[::step][: args.details]
        sample += [s["did"] for s in world.surfaces if "kinds" in s][:2]
    for did in dict.fromkeys(sample):
        check_details(c, browser, world, did)

    # With a surface open, wide and narrow: every tile, the details and the filters readable.
    if all_dids:
        def open_first(browser, width):
            set_search(browser, "")
            browser.evaluate(f'document.querySelector(\'#grid .tile[data-did="{sample[0]}"]\') '
                             '&& document.querySelector(\'#grid .tile[data-did="' + sample[0] +
                             '"]\').click()')
            settle(browser)
        check_layout(c, browser, "the gallery with a surface open", [(1400, 900), (700, 900)],
                     open_first, args.screenshot)

    # Landblocks: the one with most surfaces typed in, the next one by the button, one
    # reached from a surface's details, then back to the whole world.
    if world.keys:
        busiest = max(world.keys, key=lambda k: (len(world.landblocks[k]), -int(k, 16)))
        pick_landblock_by_typing(browser, busiest)
        check_landblock(c, browser, world, busiest, "typed")
        following = world.keys[(world.keys.index(busiest) + 1) % len(world.keys)]
        browser.evaluate('document.getElementById("lb-next").click()')
        browser.wait_for(
            f'document.getElementById("lb-status").textContent.startsWith("Landblock {following}:")',
            what=f"landblock {following} to open")
        settle(browser)
        check_landblock(c, browser, world, following, "next button")
        with_failure = [k for k in world.keys if k not in (busiest, following)
                        and any(d in world.failed for d in world.landblocks[k])]
        for key in with_failure[:1]:
            pick_landblock_by_typing(browser, key)
            check_landblock(c, browser, world, key, "typed, with failures")
        if all_dids and world.users.get(sample[0]):
            link_key = world.users[sample[0]][-1 if len(world.users[sample[0]]) <= 100 else 99]
            browser.evaluate('document.getElementById("lb-all").click()')
            settle(browser)
            set_search(browser, sample[0])
            browser.evaluate(f'document.querySelector(\'#grid .tile[data-did="{sample[0]}"]\').click()')
            browser.wait_for('document.getElementById("details").dataset.ready === "1"')
            browser.evaluate(f'[...document.querySelectorAll("#details .lb-link")]'
                             f'.find((b) => b.textContent === "{link_key}").click()')
            browser.wait_for(
                f'document.getElementById("lb-status").textContent.startsWith("Landblock {link_key}:")',
                what=f"landblock {link_key} to open from the details")
            set_search(browser, "")
            check_landblock(c, browser, world, link_key, "link in the details")
        browser.evaluate('document.getElementById("lb-all").click()')
        settle(browser)
        got = browser.evaluate('Number(document.getElementById("shown").dataset.count)')
        c.equal("back to all landblocks: every surface again", got, len(all_dids))
        loaded = browser.evaluate(
            '[...document.querySelectorAll("script[src^=\'data/landblocks/\']")]'
            '.map((s) => s.getAttribute("src").slice(16, 18))')
        check_quick_clicks(c, browser, world, set(loaded))

    failures = browser.evaluate(FAILURES)
    want = [{"did": f["did"], "reason": f["reason"], **({"step": f["step"]} if "step" in f else {})}
            for f in sorted(world.failures, key=lambda f: int(f["did"], 16))]
    got = [{k: f[k] for k in w} for f, w in zip(failures, want)] if len(failures) == len(want) else failures
    c.equal("failed surfaces listed apart with their reasons", got, want)
    if world.failures:
        first = want[0]["did"]
        browser.evaluate(f'document.querySelector(\'#failures li[data-did="{first}"]\').click()')
        browser.wait_for(f'document.getElementById("details").dataset.did === "{first}"')
        d = browser.evaluate(DETAILS)
        users = world.users.get(first, [])
        c.equal(f"failure {first}: landblocks using it", [d["users_count"], d["users"]],
                [len(users), users[:100]])

    if world.keys:
        check_address(c, browser, world, url)
    if world.keys:
        check_problems(c, browser, world)
    if world.db:
        check_review(c, browser, world, url)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--gallery", required=True, help="the gallery folder (holds index.html)")
    parser.add_argument("--expect", required=True, help="the expectations (JSON, see above)")
    parser.add_argument("--db", help="the world's database: also check what the review shows")
    parser.add_argument("--screenshot", help="where to save a PNG of the page")
    parser.add_argument("--chromium", default=CHROMIUM)
    parser.add_argument("--details", type=int, default=6, help="surfaces whose details are checked")
    args = parser.parse_args()

    with open(args.expect, encoding="utf-8") as f:
        world = World(json.load(f))
    if args.db:
        world.read_database(args.db)
    if not os.path.isfile(os.path.join(args.gallery, "index.html")):
        print(f"no index.html in {args.gallery}", file=sys.stderr)
        return 1
    c = Checker()
    log = os.path.join(os.path.dirname(os.path.abspath(args.expect)), "chromium.log")
    return run_in_browser(c, lambda: Browser(args.chromium, width=1400, height=900, log_path=log),
                          lambda browser: run_checks(browser, args.gallery, world, args, c))


if __name__ == "__main__":
    sys.exit(main())
