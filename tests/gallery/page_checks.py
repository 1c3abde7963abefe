"""What the browser tests share: a tally of named checks that prints each one and says, on a
difference, where the two values part, and the run of those checks in a browser."""

import json
import sys

from cdp_browser import BrowserError


def short(value, limit=600):
    text = json.dumps(value, ensure_ascii=False) if not isinstance(value, str) else repr(value)
    return text if len(text) <= limit else text[:limit] + f"... ({len(text)} characters)"


class Checker:
    def __init__(self):
        self.failed = 0
        self.passed = 0

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            print(f"ok    {name}")
        else:
            self.failed += 1
            print(f"FAIL  {name}" + (f": {detail}" if detail else ""))
        return ok

    def equal(self, name, got, want):
        if got == want:
            return self.check(name, True)
        if isinstance(got, list) and isinstance(want, list):
            at = next((i for i, (g, w) in enumerate(zip(got, want)) if g != w),
                      min(len(got), len(want)))
            return self.check(name, False, (
                f"{len(got)} items, expected {len(want)}; first difference at {at}: "
                f"got {short(got[at] if at < len(got) else None)}, "
                f"expected {short(want[at] if at < len(want) else None)}"))
        return self.check(name, False, f"got {short(got)}, expected {short(want)}")


def run_in_browser(c, open_browser, checks, page="the page", setup=None):
    """Runs `checks(browser)` in the browser `open_browser()` starts, after `setup(browser)`
    when given. A browser that stops answering counts as a failed check, and so does any error
    or exception `page` logged. Returns the exit status: 0 when every check passed, 1 when one
    failed, 2 when the browser could not be used at all."""
    try:
        with open_browser() as browser:
            if setup:
                setup(browser)
            try:
                checks(browser)
            except BrowserError as e:
                c.check("the page answered", False, str(e))
            errors = browser.errors()
            c.check(f"{page} logged no error or exception", not errors, "; ".join(errors))
    except BrowserError as e:
        print(f"error: {e}", file=sys.stderr)
        return 2
    print(f"{c.passed} checks passed, {c.failed} failed")
    return 0 if c.failed == 0 and c.passed > 0 else 1


# What a reader of the page cannot see whole: a horizontal scrollbar on the page or on any
# element, and text cut off by an element that hides what overflows it (sideways by any, and
# up or down by one that does not scroll). Each offender as "selector: text".
LAYOUT = r"""
(() => {
  const name = (e) => e.tagName.toLowerCase() + (e.id ? "#" + e.id : "") +
    (e.classList.length ? "." + [...e.classList].join(".") : "");
  const out = { scrollbars: [], clipped: [] };
  const root = document.documentElement;
  if (root.scrollWidth > root.clientWidth + 1) out.scrollbars.push("the page");
  for (const e of document.querySelectorAll("body *")) {
    const s = getComputedStyle(e);
    if ((s.overflowX === "auto" || s.overflowX === "scroll") && e.clientWidth > 0 &&
        e.scrollWidth > e.clientWidth + 1) out.scrollbars.push(name(e));
  }
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let t = walker.nextNode(); t; t = walker.nextNode()) {
    if (!t.textContent.trim() || !t.parentElement || t.parentElement.closest("script, style, select")) continue;
    const range = document.createRange();
    range.selectNodeContents(t);
    const r = range.getBoundingClientRect();
    if (r.width === 0 && r.height === 0) continue;
    if (getComputedStyle(t.parentElement).visibility === "hidden") continue;
    // Sideways, the window clips too (the page itself does not scroll).
    let cut = r.left < -1 || r.right > window.innerWidth + 1;
    for (let a = t.parentElement; a && a !== document.body && !cut; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX === "visible" && s.overflowY === "visible") continue;
      const box = a.getBoundingClientRect();
      const left = box.left + a.clientLeft, right = left + a.clientWidth;
      const top = box.top + a.clientTop, bottom = top + a.clientHeight;
      const scrollsY = s.overflowY === "auto" || s.overflowY === "scroll";
      // Text scrolled out of a scrolling element is not cut, only out of view.
      if (scrollsY && (r.bottom <= top || r.top >= bottom)) break;
      cut = r.left < left - 1 || r.right > right + 1 || (!scrollsY && (r.top < top - 1 || r.bottom > bottom + 1));
    }
    if (cut) out.clipped.push(name(t.parentElement) + ": " + t.textContent.trim().slice(0, 40));
  }
  return out;
})()
"""


def set_window(browser, width, height):
    browser.call("Emulation.setDeviceMetricsOverride",
                 {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False},
                 session=browser.session)
    browser.evaluate("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")


def check_layout(c, browser, page, sizes, prepare=None, screenshot=None):
    """At each (width, height): the window set to it, `prepare(browser, width)` when given,
    then no horizontal scrollbar and no text cut off, and a screenshot when `screenshot` is a
    path (OUT.png becomes OUT-WIDTH.png). The window is left at the first size."""
    for width, height in sizes:
        set_window(browser, width, height)
        if prepare:
            prepare(browser, width)
        got = browser.evaluate(LAYOUT)
        c.check(f"{page} at {width} x {height}: no horizontal scrollbar", not got["scrollbars"],
                ", ".join(got["scrollbars"][:8]))
        c.check(f"{page} at {width} x {height}: no text cut off", not got["clipped"],
                f"{len(got['clipped'])}: " + "; ".join(got["clipped"][:8]))
        if screenshot:
            path = (screenshot[:-4] if screenshot.endswith(".png") else screenshot) + f"-{width}.png"
            browser.screenshot(path)
            print(f"      screenshot: {path}")
    set_window(browser, *sizes[0])
