#!/usr/bin/env python3
"""Review at scale in headless Chromium: many surfaces corrected in one step, and undone.

A. In the fixture gallery (qv-gallery-fixture, whose surfaces carry doubt, similar surfaces and
   suggestions): a suggested group opens selected whole; one tile deselected with Ctrl-click,
   the rest accepted in one step, undone (Ctrl+Z), accepted again; the export holds the
   accepted ones with what was seen; most confident first, and a Shift-click range in that order
   accepted; the rule filter within a suggested group, all shown selected; the doubt sort; the
   similar strip's links. In a second
   fixture gallery with 130 surfaces of one picture and one texture (more than the details
   list), selecting with its twins or its texture takes all of them.
B. In the gallery of a small world audited by quorvane-world: a range selected with
   Shift-click and another from the keyboard (Shift+arrows, Space), a category set on all of it,
   undone and set again; the export holds every one with its fingerprint and surface type, and
   quorvane-world run again with that file applies them all.

    review_at_scale.py --fixture qv-gallery-fixture --worlds qv-review-worlds
                       --world quorvane-world --out DIR [--chromium /usr/bin/chromium]
                       [--screenshot FILE]

Exit status 0 when every check passed, 1 otherwise, 2 when the browser could not be used.
"""

import json
import os
import shutil
import sqlite3
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "gallery"))
sys.path.insert(0, HERE)
from cdp_browser import Browser  # noqa: E402
from page_checks import Checker, run_in_browser  # noqa: E402
from review_loop import audit, correction_states, export, open_gallery, run, surfaces, world_arguments  # noqa: E402

SHOWN = '[...document.querySelectorAll("#grid .tile:not([hidden])")].map((t) => t.dataset.did)'
PICKED = '[...document.querySelectorAll("#grid .tile.picked:not([hidden])")].map((t) => t.dataset.did)'
TILES_IN_ORDER = """
(() => {
  const tiles = [...document.querySelectorAll("#grid .tile:not([hidden])")];
  const at = (t) => t.style.transform.match(/-?[\\d.]+/g).map(Number);
  tiles.sort((a, b) => at(a)[1] - at(b)[1] || at(a)[0] - at(b)[0]);
  return tiles.map((t) => ({did: t.dataset.did, category: t.dataset.category,
                            line: t.querySelector(".lbn").textContent}));
})()
"""


def gallery_data(gallery):
    """The page's first-screen data as the writer wrote it (data/gallery.js)."""
    with open(os.path.join(gallery, "data", "gallery.js"), encoding="utf-8") as f:
        text = f.read()
    return json.loads(text[text.index(", ") + 2: text.rindex(");")])


def settle(browser):
    browser.evaluate("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")


def click(browser, did, shift=False, ctrl=False):
    browser.evaluate(
        f'document.querySelector(\'#grid .tile[data-did="{did}"]:not([hidden])\').dispatchEvent('
        f'new MouseEvent("click", {{bubbles: true, shiftKey: {json.dumps(shift)},'
        f' ctrlKey: {json.dumps(ctrl)}}}))')
    settle(browser)


def key(browser, name, code, vk, modifiers=0, text=None):
    """A key as a keyboard types it; modifiers: 2 Ctrl, 8 Shift."""
    down = {"type": "keyDown", "key": name, "code": code, "windowsVirtualKeyCode": vk,
            "modifiers": modifiers}
    if text:
        down["text"] = text
    browser.page("Input.dispatchKeyEvent", down)
    browser.page("Input.dispatchKeyEvent", {"type": "keyUp", "key": name, "code": code,
                                            "windowsVirtualKeyCode": vk, "modifiers": modifiers})
    settle(browser)


def press(browser, button):
    """Presses a button of the selection's toolbar and waits for its step to be done."""
    browser.evaluate('document.getElementById("bulk-status").textContent = ""')
    browser.evaluate(f'document.getElementById("{button}").click()')
    browser.wait_for('document.getElementById("bulk-status").textContent !== ""')
    settle(browser)


def set_sort(browser, value):
    browser.evaluate(f'(() => {{ const s = document.getElementById("sort"); s.value = "{value}";'
                     ' s.dispatchEvent(new Event("change")); })()')
    settle(browser)


def bulk_count(browser):
    return browser.evaluate('Number(document.getElementById("bulk-count").dataset.count)')


def clear_search(browser):
    browser.evaluate('(() => { const s = document.getElementById("search"); s.value = "";'
                     ' s.dispatchEvent(new Event("input")); })()')
    settle(browser)


def surface_ids(data):
    """The surfaces' ids as the page shows them, from gallery.js's delta-coded "ids"."""
    ids = []
    value = 0
    for part in data["ids"].split(","):
        value += int(part, 36)
        ids.append("0x%08X" % value)
    return ids


def fixture_checks(c, browser, gallery, downloads, screenshot):
    data = gallery_data(gallery)
    ids = surface_ids(data)
    cats = [data["categories"][k] for k in data["cat"]]
    groups = {}
    for s in data["review"]["suggested"]:
        groups.setdefault(s["category"], []).append(s)
    open_gallery(browser, gallery)
    # The larger views load only when a surface's details open.
    def previews_loaded():
        return len({e["params"]["request"]["url"] for e in browser.events
                    if e.get("method") == "Network.requestWillBeSent"
                    and "/previews/" in e["params"]["request"]["url"]})
    c.equal("no larger view loaded with the grid", previews_loaded(), 0)
    for k, has in ((0, True), (1, False)):
        click(browser, ids[k])
        browser.wait_for(f'document.getElementById("details").dataset.did === "{ids[k]}"'
                         ' && document.getElementById("details").dataset.ready === "1"')
        if has:
            browser.wait_for('document.querySelector("#details img.preview")',
                             what=f"the larger view of {ids[k]}")
        got = browser.evaluate('(() => { const i = document.querySelector("#details img.preview");'
                               ' return i ? [i.naturalWidth, i.naturalHeight] : null; })()')
        c.equal(f"details of {ids[k]}: " + ("its larger view" if has else "its thumbnail alone"),
                got, [256, 128] if has else None)
    c.equal("one larger view loaded", previews_loaded(), 1)
    browser.evaluate('document.getElementById("details").querySelector(".close").click()')
    browser.evaluate('document.querySelector(\'#review li[data-review="selected"]\')'
                     ' && document.getElementById("bulk-clear").click()')
    listed = browser.evaluate('Object.fromEntries([...document.querySelectorAll("#review li")]'
                              '.filter((li) => li.dataset.review.startsWith("suggested:"))'
                              '.map((li) => [li.dataset.review.slice(10), Number(li.dataset.count)]))')
    c.equal("a suggested filter per suggested category, with its count", listed,
            {k: len(v) for k, v in sorted(groups.items())})

    name, group = max(groups.items(), key=lambda kv: len(kv[1]))
    want = [ids[s["index"]] for s in group]
    browser.evaluate(f'document.querySelector(\'#review li[data-review="suggested:{name}"]\').click()')
    settle(browser)
    shown = browser.evaluate(TILES_IN_ORDER)
    c.equal(f"suggested {name}: its surfaces, all selected", [[t["did"] for t in shown],
            sorted(browser.evaluate(PICKED)), bulk_count(browser)], [want, sorted(want), len(want)])
    c.equal(f"suggested {name}: each tile its current category and the suggestion",
            [(t["category"], t["line"]) for t in shown],
            [(cats[s["index"]], f"→ {name} · {round(s['confidence'] * 100)} %") for s in group])
    if screenshot:
        browser.screenshot(screenshot)

    # Most confident first: a Shift-click range in that order takes the most confident ones.
    c.equal("the sort by confidence offered (the run has suggestions)",
            browser.evaluate('document.querySelector(\'#sort option[value="confidence"]\').hidden'), False)
    set_sort(browser, "confidence")
    ranked = [ids[s["index"]] for s in sorted(group, key=lambda s: (-s["confidence"], s["index"]))]
    c.check("the fixture's confidences are not in id order", ranked != want)
    c.equal(f"suggested {name}, most confident first",
            [t["did"] for t in browser.evaluate(TILES_IN_ORDER)], ranked)
    click(browser, ranked[0])
    click(browser, ranked[2], shift=True)
    c.equal("Shift-click in that order: the three most confident", sorted(browser.evaluate(PICKED)),
            sorted(ranked[:3]))
    press(browser, "bulk-accept")
    c.equal(f"the three accepted: the rest still suggested {name}, in that order",
            browser.evaluate(SHOWN), ranked[3:])
    key(browser, "z", "KeyZ", 90, modifiers=2)
    set_sort(browser, "id")
    # The rule filter within the group: all shown selected are that rule's surfaces alone.
    rule_of = {ids[i]: r for i, r in enumerate(data["rule"])}
    rule = max(sorted({rule_of[d] for d in want}), key=lambda r: sum(rule_of[d] == r for d in want))
    decided = [d for d in want if rule_of[d] == rule]
    c.check(f"suggested {name}: rule {rule} decided some of it, not all", 0 < len(decided) < len(want))
    browser.evaluate(f'document.querySelector(\'#rules li[data-rule="{rule}"]\').click()')
    settle(browser)
    press_select_all = 'document.getElementById("bulk-all").click()'
    browser.evaluate(press_select_all)
    settle(browser)
    c.equal(f"suggested {name} and rule {rule}: shown, and all shown selected",
            [browser.evaluate(SHOWN), sorted(browser.evaluate(PICKED)), bulk_count(browser)],
            [decided, sorted(decided), len(decided)])
    browser.evaluate(f'document.querySelector(\'#rules li[data-rule="{rule}"]\').click()')
    browser.evaluate(press_select_all)
    settle(browser)
    c.equal("rule filter off: the whole group selected again", bulk_count(browser), len(want))

    # All but one accepted in one step; undone; accepted again.
    left_out = want[1]
    click(browser, left_out, ctrl=True)
    accepted = [d for d in want if d != left_out]
    c.equal("Ctrl-click deselects one: the others would be accepted",
            browser.evaluate('Number(document.getElementById("bulk-accept").dataset.count)'),
            len(accepted))
    press(browser, "bulk-accept")
    c.equal(f"accepted: only the deselected one is still suggested {name}",
            browser.evaluate(SHOWN), [left_out])
    key(browser, "z", "KeyZ", 90, modifiers=2)
    c.equal("Ctrl+Z: the group is suggested again, whole", browser.evaluate(SHOWN), want)
    press(browser, "bulk-accept")
    browser.evaluate('document.querySelector(\'#review li[data-review="corrected"]\').click()')
    settle(browser)
    c.equal(f"the corrected filter: the accepted ones, now {name}",
            [(t["did"], t["category"]) for t in browser.evaluate(TILES_IN_ORDER)],
            [(d, name) for d in accepted])
    saved, _ = export(browser, downloads)
    types = {ids[i]: int(s) for i, s in enumerate(data_types(gallery, len(ids)))}
    c.equal("export: every accepted surface with the category and the surface type seen",
            saved["corrections"], [{"did": d, "category": name, "surface_type": types[d]}
                                   for d in accepted])

    # Most doubtful first.
    browser.evaluate('document.querySelector(\'#review li[data-review="corrected"]\').click()')
    browser.evaluate('(() => { const s = document.getElementById("sort"); s.value = "doubt";'
                     ' s.dispatchEvent(new Event("change")); })()')
    settle(browser)
    doubt = data["review"]["doubt"]
    order = sorted(range(len(ids)), key=lambda i: (-doubt[i], i))
    c.equal("sort by doubt: most doubtful first",
            [t["did"] for t in browser.evaluate(TILES_IN_ORDER)], [ids[i] for i in order][:len(
                browser.evaluate(SHOWN))])

    # The similar surfaces of the first one: a strip of links.
    click(browser, ids[order[0]])
    browser.wait_for('document.getElementById("details").dataset.ready === "1"')
    strip = browser.evaluate('[...document.querySelectorAll("#details .strip .similar")]'
                             '.map((b) => b.dataset.did)')
    n = len(ids)
    c.equal(f"details of {ids[order[0]]}: its similar surfaces as a strip",
            strip, [ids[(order[0] + k) % n] for k in (1, 2, 3)])
    browser.evaluate('document.querySelector("#details .strip .similar").click()')
    browser.wait_for(f'document.getElementById("details").dataset.did === "{strip[0]}"',
                     what="a similar surface's details")


def big_group_checks(c, browser, gallery):
    """A group larger than the hundred the details list: selecting with it takes it whole."""
    group = surface_ids(gallery_data(gallery))[45:]  # the surfaces --twins added: one picture, one texture
    open_gallery(browser, gallery)
    for kind in ("twins", "texture"):
        browser.evaluate(f'location.hash = "s={group[7]}"')
        browser.wait_for(f'document.getElementById("details").dataset.did === "{group[7]}"'
                         ' && document.getElementById("details").dataset.ready === "1"')
        label = browser.evaluate(f'document.querySelector(\'#details [data-select="{kind}"]\').textContent')
        browser.evaluate(f'document.querySelector(\'#details [data-select="{kind}"]\').click()')
        settle(browser)
        c.equal(f"{len(group)} sharing one {kind}: the button counts the others, the step picks all",
                [label.rsplit(" (", 1)[1], bulk_count(browser)], [f"{len(group) - 1})", len(group)])
        browser.evaluate('document.getElementById("details").querySelector(".close").click()')
        browser.evaluate('document.getElementById("bulk-clear").click()')
        settle(browser)


def data_types(gallery, count):
    """Each surface's type, from the statistics data files."""
    types = []
    shard = 0
    while len(types) < count:
        with open(os.path.join(gallery, "data", "stats", f"{shard}.js"), encoding="utf-8") as f:
            text = f.read()
        rows = json.loads(text[text.index(", ") + 2: text.rindex(");")])["stats"]
        types += [r["surface_type"] for r in rows]
        shard += 1
    return types


def preview_size(w, h):
    longest = max(w, h)
    if longest <= 256:
        return w, h
    return tuple(max(1, (side * 256 + longest // 2) // longest) for side in (w, h))


def world_checks(c, browser, args, out, downloads):
    v1 = os.path.join(out, "v1")
    db, gallery = os.path.join(out, "v1.db"), os.path.join(out, "gallery")
    audit(args.world, v1, db, gallery=gallery)
    rows = surfaces(db)
    dids = list(rows)
    open_gallery(browser, gallery)
    c.equal("every surface shown", browser.evaluate(SHOWN), dids)
    with sqlite3.connect(f"file:{db}?mode=ro", uri=True) as con:
        sizes = {"0x%08X" % i: (w, h) for i, w, h in con.execute(
            "SELECT id, width, height FROM surface WHERE category IS NOT NULL")}
    want = [list(preview_size(*sizes[d])) for d in dids]
    got = browser.evaluate(
        f'Promise.all({json.dumps(dids)}.map((d) => {{ const i = new Image();'
        f' i.src = "previews/" + d.slice(2) + ".jpg";'
        f' return i.decode().then(() => [i.naturalWidth, i.naturalHeight], () => null); }}))')
    c.equal("a larger view of every surface, 256 on its long side or its own size", got, want)

    # From a surface's details: select it with its identical twins, or with the surfaces made
    # from the same texture (the review world has one pair of each).
    for did, group, name in (("0x08000001", "twins", ["0x08000001", "0x08000041"]),
                             ("0x08000010", "texture", ["0x08000010", "0x08000042"])):
        click(browser, did)
        browser.wait_for('document.getElementById("details").dataset.ready === "1"')
        browser.evaluate(f'document.querySelector(\'#details [data-select="{group}"]\').click()')
        settle(browser)
        c.equal(f"details of {did}: select with its {group}",
                [sorted(browser.evaluate(SHOWN)), sorted(browser.evaluate(PICKED))], [name, name])
        browser.evaluate('document.getElementById("details").querySelector(".close").click()')
        browser.evaluate('document.getElementById("bulk-clear").click()')
        settle(browser)

    # Shift-click: a range in the order shown.
    click(browser, dids[1])
    browser.evaluate('document.getElementById("details").querySelector(".close").click()')
    click(browser, dids[4], shift=True)
    c.equal("Shift-click: the range between the two", sorted(browser.evaluate(PICKED)),
            sorted(dids[1:5]))
    # From the keyboard: Space toggles, Shift+arrows extend from there.
    browser.evaluate(f'document.querySelector(\'#grid .tile[data-did="{dids[6]}"]\').focus()')
    key(browser, " ", "Space", 32, text=" ")
    key(browser, "ArrowRight", "ArrowRight", 39, modifiers=8)
    key(browser, "ArrowRight", "ArrowRight", 39, modifiers=8)
    c.equal("Space then Shift+ArrowRight twice: three from the keyboard",
            sorted(browser.evaluate(PICKED)), sorted(dids[6:9]))
    click(browser, dids[1], ctrl=True)
    click(browser, dids[2], ctrl=True)
    click(browser, dids[3], ctrl=True)
    click(browser, dids[4], ctrl=True)
    chosen = dids[1:5] + dids[6:9]
    c.equal("Ctrl-click adds to the selection", sorted(browser.evaluate(PICKED)), sorted(chosen))

    to = next(cat for cat in ("Brick", "Tile", "Cloth") if all(rows[d][0] != cat for d in chosen))
    browser.evaluate(f'(() => {{ const s = document.getElementById("bulk-category");'
                     f' s.value = "{to}"; s.dispatchEvent(new Event("change")); }})()')
    press(browser, "bulk-apply")
    tiles = {t["did"]: t["category"] for t in browser.evaluate(TILES_IN_ORDER)}
    c.equal(f"set {to} on the seven selected", [tiles[d] for d in chosen], [to] * len(chosen))
    browser.evaluate('document.getElementById("undo").click()')
    settle(browser)
    tiles = {t["did"]: t["category"] for t in browser.evaluate(TILES_IN_ORDER)}
    c.equal("Undo: the rules' categories again", [tiles[d] for d in chosen],
            [rows[d][0] for d in chosen])
    press(browser, "bulk-apply")
    # Ctrl+A in the grid selects every surface shown.
    browser.evaluate(f'document.querySelector(\'#grid .tile[data-did="{dids[0]}"]\').focus()')
    key(browser, "a", "KeyA", 65, modifiers=2)
    c.equal("Ctrl+A: every surface shown selected", bulk_count(browser), len(dids))
    key(browser, "Escape", "Escape", 27)
    c.equal("Escape: nothing selected", bulk_count(browser), 0)

    saved, path = export(browser, downloads)
    want = [{"did": d, "category": to, "fingerprint": rows[d][4], "surface_type": rows[d][5]}
            for d in sorted(chosen, key=lambda x: int(x, 16))]
    c.equal("export: the seven, each with what was seen", saved["corrections"], want)
    corrections = os.path.join(out, "corrections.json")
    shutil.copy(path, corrections)
    db2 = os.path.join(out, "v1-corrected.db")
    audit(args.world, v1, db2, corrections=corrections)
    again = surfaces(db2)
    states = correction_states(db2)
    c.equal("run again with the export: all seven applied",
            [(states.get(d, ("",))[0], again[d][0], again[d][1]) for d in chosen],
            [("applied", to, rows[d][0]) for d in chosen])


def main():
    parser = world_arguments(__doc__)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--screenshot")
    args = parser.parse_args()

    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    downloads = os.path.join(out, "downloads")
    os.makedirs(downloads)
    fixture = os.path.join(out, "fixture")
    run([os.path.abspath(args.fixture), "--gallery", fixture, "--expect",
         os.path.join(out, "fixture-expect.json")])
    big = os.path.join(out, "big-group")
    run([os.path.abspath(args.fixture), "--gallery", big, "--expect",
         os.path.join(out, "big-group-expect.json"), "--twins", "130"])
    run([os.path.abspath(args.worlds), out])
    args.world = os.path.abspath(args.world)
    c = Checker()

    def checks(browser):
        fixture_checks(c, browser, fixture, downloads, args.screenshot)
        big_group_checks(c, browser, big)
        world_checks(c, browser, args, out, downloads)

    def allow_downloads(browser):
        browser.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
        browser.page("Network.enable")  # to see which files the page asks for

    return run_in_browser(c, lambda: Browser(args.chromium, width=1400, height=900,
                                             log_path=os.path.join(out, "chromium.log")),
                          checks, page="the pages", setup=allow_downloads)


if __name__ == "__main__":
    sys.exit(main())
