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
