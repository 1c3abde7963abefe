"""What the browser tests share: a tally of named checks that prints each one and says, on a
difference, where the two values part."""

import json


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
