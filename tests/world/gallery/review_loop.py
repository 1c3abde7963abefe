#!/usr/bin/env python3
"""The review loop end to end, as a person goes through it, in headless Chromium:

1. two versions of a small world are written (qv-review-worlds); quorvane-world audits the
   first with a gallery;
2. in that gallery two surfaces are corrected through the page (category chosen, note typed;
   one of them reached from the keyboard), the page is reloaded and still shows them, and
   Export saves corrections.json (captured as a download);
3. quorvane-world runs again with --corrections that file (its ids written in another case):
   the database applies both, and the new gallery shows both tiles as rules -> corrected;
4. in that gallery a third surface, whose picture differs in the second version of the world,
   is corrected, and Export saves a file carrying the run's two corrections and the new one
   (once each); Reset on one of the run's leaves it out of the next export;
5. quorvane-world audits the second version with that file: the two still apply, the third is
   stale in the database, and the gallery lists it apart and marks its tile.

    review_loop.py --worlds qv-review-worlds --world quorvane-world --out DIR
                   [--chromium /usr/bin/chromium]

Exit status 0 when every check passed, 1 otherwise, 2 when the browser could not be used.
"""

import argparse
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "gallery"))
from cdp_browser import CHROMIUM, Browser, BrowserError  # noqa: E402
from page_checks import Checker, run_in_browser  # noqa: E402

CATEGORIES = ["Stone", "Wood", "Metal", "Sand", "Lava", "Water", "Foliage", "Cloth", "Dirt",
              "Snow", "Brick", "Tile", "Generic"]


def run(args):
    r = subprocess.run(args, capture_output=True, text=True)
    if r.returncode != 0:
        raise SystemExit(f"{' '.join(args)} failed ({r.returncode}):\n{r.stderr}")
    return r


def audit(world_bin, version_dir, db, gallery=None, corrections=None):
    args = [world_bin, "--portal-dat", os.path.join(version_dir, "portal.dat"),
            "--cell-dat", os.path.join(version_dir, "cell.dat"), "--db", db, "--quiet"]
    if gallery:
        args += ["--gallery", gallery]
    if corrections:
        args += ["--corrections", corrections]
    run(args)


def surfaces(db):
    """did -> (category, rule_category, corrected, note, fingerprint, surface_type) of the
    decoded surfaces."""
    with sqlite3.connect(f"file:{db}?mode=ro", uri=True) as con:
        return {row[0]: row[1:] for row in con.execute(
            "SELECT did, category, rule_category, corrected, note, fingerprint, surface_type "
            "FROM surface WHERE category IS NOT NULL ORDER BY id")}


def correction_states(db):
    with sqlite3.connect(f"file:{db}?mode=ro", uri=True) as con:
        return {row[0]: row[1:] for row in con.execute(
            "SELECT did, state, category, note, why FROM correction ORDER BY surface")}


def other_category(current):
    return next(c for c in CATEGORIES if c != current and c != "Generic")


def open_gallery(browser, gallery, hash_=""):
    browser.navigate("about:blank")
    browser.navigate("file://" + os.path.join(os.path.abspath(gallery), "index.html") + hash_)
    browser.wait_for('document.body && document.body.dataset.state === "ready"', timeout=60,
                     what="the gallery to open")


def open_details(browser, did, keyboard=False):
    """Narrows the grid to `did` and opens its details (a click, or Enter on the tile)."""
    browser.evaluate('(() => { const s = document.getElementById("search"); s.focus(); s.select(); })()')
    browser.insert_text(did)
    browser.wait_for(f'document.querySelector(\'#grid .tile[data-did="{did}"]:not([hidden])\')',
                     what=f"the tile of {did}")
    if keyboard:
        browser.evaluate(f'document.querySelector(\'#grid .tile[data-did="{did}"]\').focus()')
        browser.press_enter()
    else:
        browser.evaluate(f'document.querySelector(\'#grid .tile[data-did="{did}"]\').click()')
    browser.wait_for(f'document.getElementById("details").dataset.ready === "1" && '
                     f'document.getElementById("details").dataset.did === "{did}"',
                     what=f"the details of {did}")


def correct(browser, did, category, note, keyboard=False):
    """Chooses `category` and types `note` in the details; saved with the button, or with
    Enter in the note. Returns what had the focus once the details were open."""
    open_details(browser, did, keyboard)
    focused = browser.evaluate("document.activeElement && document.activeElement.id")
    browser.evaluate(f'(() => {{ const s = document.getElementById("fix-category");'
                     f' s.focus(); s.value = {json.dumps(category)};'
                     f' s.dispatchEvent(new Event("change", {{bubbles: true}})); }})()')
    browser.evaluate('(() => { const n = document.getElementById("fix-note"); n.focus(); n.select(); })()')
    browser.insert_text(note)
    if keyboard:
        browser.press_enter()
    else:
        browser.evaluate('document.getElementById("fix-save").click()')
    return focused


TILE = """
((did) => {
  const tile = document.querySelector('#grid .tile[data-did="' + did + '"]:not([hidden])');
  if (!tile) return null;
  return {category: tile.querySelector(".cat .name").textContent,
          rules: tile.querySelector(".cat .rules").textContent,
          stale: tile.dataset.stale === "1",
          line: tile.querySelector(".lbn").textContent,
          flag: getComputedStyle(tile.querySelector(".flag")).display !== "none"
            ? tile.querySelector(".flag").textContent : ""};
})(%s)
"""


def tile(browser, did):
    """What the tile of `did` shows, found by searching for it."""
    browser.evaluate('(() => { const s = document.getElementById("search"); s.focus(); s.select(); })()')
    browser.insert_text(did)
    browser.wait_for(f'document.querySelector(\'#grid .tile[data-did="{did}"]:not([hidden])\')',
                     what=f"the tile of {did}")
    return browser.evaluate(TILE % json.dumps(did))


def press_enter_key(browser):
    """Enter as a keyboard types it (with its character): activates a focused button."""
    browser.page("Input.dispatchKeyEvent", {"type": "keyDown", "key": "Enter", "code": "Enter",
                                            "windowsVirtualKeyCode": 13, "text": "\r"})
    browser.page("Input.dispatchKeyEvent", {"type": "keyUp", "key": "Enter", "code": "Enter",
                                            "windowsVirtualKeyCode": 13})


def export(browser, downloads):
    """Presses Export and returns the saved corrections.json (parsed) and its text."""
    target = os.path.join(downloads, "corrections.json")
    if os.path.exists(target):
        os.remove(target)
    browser.evaluate('document.getElementById("export").focus()')
    press_enter_key(browser)
    deadline = time.monotonic() + 20
    while not (os.path.exists(target) and os.path.getsize(target) > 0):
        if time.monotonic() > deadline:
            raise BrowserError("no corrections.json downloaded")
        time.sleep(0.05)
    time.sleep(0.2)
    with open(target, encoding="utf-8") as f:
        text = f.read()
    return json.loads(text), target


def expect_tile(c, browser, did, rules, final, name):
    t = tile(browser, did)
    c.equal(f"{name}: tile of {did} shows rules -> corrected",
            [t and t["rules"], t and t["category"]], [rules, final])


def world_arguments(doc):
    """The options every review test takes: the world builders, quorvane-world, the output
    folder and the browser."""
    parser = argparse.ArgumentParser(description=doc.split("\n")[0])
    parser.add_argument("--worlds", required=True)
    parser.add_argument("--world", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--chromium", default=CHROMIUM)
    return parser


def main():
    args = world_arguments(__doc__).parse_args()

    out = os.path.abspath(args.out)
    args.worlds, args.world = os.path.abspath(args.worlds), os.path.abspath(args.world)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    downloads = os.path.join(out, "downloads")
    os.makedirs(downloads)
    run([args.worlds, out])
    v1, v2 = os.path.join(out, "v1"), os.path.join(out, "v2")

    # Which surfaces to correct: two that stay the same in the second version, one whose
    # picture changes (its type staying), all decoded in both.
    audit(args.world, v1, os.path.join(out, "v1.db"), gallery=os.path.join(out, "gallery1"))
    audit(args.world, v2, os.path.join(out, "v2-probe.db"))
    first, second = surfaces(os.path.join(out, "v1.db")), surfaces(os.path.join(out, "v2-probe.db"))
    same = [d for d in first if d in second and first[d][4:] == second[d][4:]]
    changed = [d for d in first if d in second and first[d][4] != second[d][4]
               and first[d][5] == second[d][5]]
    if len(same) < 2 or not changed:
        print(f"the worlds do not allow the loop: {len(same)} unchanged, {len(changed)} repainted")
        return 1
    a, b, stale = same[0], same[-1], changed[0]
    fix = {a: (other_category(first[a][0]), "grey rock, not metal"),
           b: (other_category(first[b][0]), "planks"),
           stale: (other_category(first[stale][0]), "looked at before the repaint")}

    c = Checker()

    def loop(browser):
        # 2. Two corrections in the first gallery, one of them from the keyboard.
        gallery1 = os.path.join(out, "gallery1")
        open_gallery(browser, gallery1)
        correct(browser, a, *fix[a])
        focused = correct(browser, b, *fix[b], keyboard=True)
        c.equal("Enter on a tile: its correction form takes the focus", focused, "fix-category")
        for d in (a, b):
            expect_tile(c, browser, d, first[d][0], fix[d][0], "corrected in the page")
        # A correction taken back: Reset restores the rules' answer, and nothing of it
        # is exported.
        other = next(d for d in first if d not in (a, b, stale))
        correct(browser, other, other_category(first[other][0]), "second thoughts")
        expect_tile(c, browser, other, first[other][0], other_category(first[other][0]),
                    "before Reset")
        browser.evaluate('document.getElementById("fix-reset").click()')
        t = tile(browser, other)
        c.equal(f"Reset: tile of {other} shows the rules' category alone",
                [t and t["rules"], t and t["category"]], ["", first[other][0]])
        counts = browser.evaluate(
            'Object.fromEntries([...document.querySelectorAll("#review li")].map('
            '(li) => [li.dataset.review, Number(li.dataset.count)]))')
        browser.evaluate('(() => { const s = document.getElementById("search"); s.value = "";'
                         ' s.dispatchEvent(new Event("input")); })()')
        counts = browser.evaluate(
            'Object.fromEntries([...document.querySelectorAll("#review li")].map('
            '(li) => [li.dataset.review, Number(li.dataset.count)]))')
        c.equal("review filters: corrected and not corrected counted",
                [counts.get("corrected"), counts.get("uncorrected")], [2, len(first) - 2])
        browser.evaluate('document.querySelector(\'#review li[data-review="corrected"]\').click()')
        shown = browser.evaluate('[...document.querySelectorAll("#grid .tile:not([hidden])")]'
                                 '.map((t) => t.dataset.did)')
        c.equal("filter corrected: the two tiles", sorted(shown), sorted([a, b]))
        # Kept over a reload.
        open_gallery(browser, gallery1)
        for d in (a, b):
            expect_tile(c, browser, d, first[d][0], fix[d][0], "after a reload")
        open_details(browser, a)
        c.equal(f"after a reload: the note of {a} in its details",
                browser.evaluate('document.getElementById("fix-note").value'), fix[a][1])
        saved, path1 = export(browser, downloads)
        c.equal("export: the page's text is the file saved",
                browser.evaluate("window.qvMetrics.exported"), open(path1, encoding="utf-8").read())
        want = [{"did": d, "category": fix[d][0], "note": fix[d][1],
                 "fingerprint": first[d][4], "surface_type": first[d][5]}
                for d in sorted((a, b), key=lambda x: int(x, 16))]
        c.equal("export: corrections.json holds both, with what was seen", saved,
                {"corrections": want})
        # The file as a person may have written it: ids in another case ("0X0800abcd"), which
        # the run reads as the same ids, so that the page's own spelling meets them below.
        file1 = os.path.join(out, "corrections-1.json")
        with open(file1, "w", encoding="utf-8") as f:
            json.dump({"corrections": [dict(e, did="0X" + e["did"][2:].lower())
                                       for e in saved["corrections"]]}, f)

        # 3. The next run applies them.
        db1b, gallery1b = os.path.join(out, "v1-corrected.db"), os.path.join(out, "gallery1b")
        audit(args.world, v1, db1b, gallery=gallery1b, corrections=file1)
        rows = surfaces(db1b)
        states = correction_states(db1b)
        for d in (a, b):
            c.equal(f"database: correction of {d} applied",
                    states.get(d, (None,))[0], "applied")
            c.equal(f"database: {d} category, rule_category, corrected, note",
                    list(rows[d][:4]), [fix[d][0], first[d][0], 1, fix[d][1]])
        open_gallery(browser, gallery1b)
        for d in (a, b):
            expect_tile(c, browser, d, first[d][0], fix[d][0], "the corrected run's gallery")
        applied = browser.evaluate('[...document.querySelectorAll("#applied li")].map((li) => li.dataset.did)')
        c.equal("the corrected run's gallery lists the applied corrections", applied,
                sorted([a, b], key=lambda x: int(x, 16)))

        # 4. A third correction, exported with the run's two.
        correct(browser, stale, *fix[stale])
        expect_tile(c, browser, stale, first[stale][0], fix[stale][0], "third correction")
        saved, path2 = export(browser, downloads)
        got = {e["did"]: (e["category"], e.get("note"), e.get("fingerprint"), e.get("surface_type"))
               for e in saved["corrections"]}
        c.equal("second export: the run's two and the new one",
                got, {d: (fix[d][0], fix[d][1], first[d][4], first[d][5]) for d in (a, b, stale)})
        file2 = os.path.join(out, "corrections-2.json")
        shutil.copy(path2, file2)
        # Reset on a correction the run applied leaves it out of the next export.
        open_details(browser, b)
        browser.evaluate('document.getElementById("fix-reset").click()')
        saved, _ = export(browser, downloads)
        c.equal(f"export after Reset on {b}: the others alone",
                sorted(e["did"] for e in saved["corrections"]),
                sorted([a, stale], key=lambda x: int(x, 16)))

        # 5. The second version of the world: the repainted one goes stale.
        db2, gallery2 = os.path.join(out, "v2.db"), os.path.join(out, "gallery2")
        audit(args.world, v2, db2, gallery=gallery2, corrections=file2)
        states = correction_states(db2)
        c.equal("second world: states in the database",
                {d: states.get(d, (None,))[0] for d in (a, b, stale)},
                {a: "applied", b: "applied", stale: "stale"})
        rows = surfaces(db2)
        c.equal(f"second world: {stale} keeps the rules' category, not corrected",
                list(rows[stale][:3]), [second[stale][0], second[stale][0], 0])
        open_gallery(browser, gallery2)
        listed = browser.evaluate('[...document.querySelectorAll("#stale li")].map((li) => li.dataset.did)')
        c.equal("second world's gallery: the stale correction listed apart", listed, [stale])
        applied = browser.evaluate('[...document.querySelectorAll("#applied li")].map((li) => li.dataset.did)')
        c.equal("second world's gallery: the applied ones listed",
                applied, sorted([a, b], key=lambda x: int(x, 16)))
        t = tile(browser, stale)
        # Marked as needing a new look, and still counting its landblocks.
        n = browser.evaluate(f'Number(document.querySelector(\'#grid .tile[data-did="{stale}"]\').dataset.landblocks)')
        c.equal(f"second world's gallery: tile of {stale} needs a new look",
                [t and t["stale"], t and t["flag"], t and t["line"]],
                [True, "needs a new look", f"{n} landblock" + ("" if n == 1 else "s")])
        c.check(f"second world's gallery: tile of {stale} uses landblocks", n >= 1, str(n))
        for d in (a, b):
            expect_tile(c, browser, d, first[d][0], fix[d][0], "second world's gallery")

    def allow_downloads(browser):
        browser.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})

    return run_in_browser(c, lambda: Browser(args.chromium, width=1400, height=900,
                                             log_path=os.path.join(out, "chromium.log")),
                          loop, page="the pages", setup=allow_downloads)


if __name__ == "__main__":
    sys.exit(main())
