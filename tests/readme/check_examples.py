#!/usr/bin/env python3
"""Runs the README's example sessions and compares what they print with what the README shows.

    check_examples.py --readme README.md [--readme docs/PAGE.md ...] --bin BUILD_DIR --work DIR
                      [--update]

An example session is a fenced block right after the line `<!-- example session -->`: lines
beginning with `$ ` are commands (a line ending in a backslash goes on with the next one), the
lines after a command are what it prints (standard error and standard output together). The
sessions run in README order in one folder that holds the sample world (sample/) and its
second version (sample-v2/), with BUILD_DIR first on PATH, so later sessions see what earlier
ones wrote (out/). Further pages (--readme again) are run after it, in the order given, in the
same folder: a reference page's session may read what the README's wrote. What changes from run to run is masked before comparing: durations
(`0.22 s`), dates (`2026-12-13T07:16:22Z`), the folder the sessions run in, and the number of
worker threads (the machine's cores). Prints each difference and exits 1 if there was any;
with --update, writes the real output into the README instead.
"""

import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys

MARKER = "<!-- example session -->"


def sessions(lines):
    """(first line, last line) of each session block's content, in README order."""
    found = []
    i = 0
    while i < len(lines):
        if lines[i].strip() == MARKER:
            start = i + 1
            if start >= len(lines) or not lines[start].startswith("```"):
                raise SystemExit(f"README line {i + 1}: {MARKER} not followed by a fenced block")
            end = start + 1
            while end < len(lines) and not lines[end].startswith("```"):
                end += 1
            if end == len(lines):
                raise SystemExit(f"README line {start + 1}: the block is not closed")
            found.append((start + 1, end))
            i = end
        i += 1
    return found


def commands(block):
    """The commands of a session block, each as sh will read it."""
    result = []
    i = 0
    while i < len(block):
        if block[i].startswith("$ "):
            command = [block[i][2:]]
            while command[-1].endswith("\\") and i + 1 < len(block):
                i += 1
                command.append(block[i])
            result.append(command)
        i += 1
    return result


def run_session(block, work, env):
    transcript = []
    for command in commands(block):
        transcript += ["$ " + command[0]] + command[1:]
        done = subprocess.run(["sh", "-c", "\n".join(command)], cwd=work, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=120)
        transcript += done.stdout.splitlines()
    return transcript


def masked(lines, work):
    out = []
    for line in lines:
        line = line.replace(os.path.realpath(work), "/path/to")
        line = re.sub(r"\d+\.\d+ s\b", "#.## s", line)
        line = re.sub(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", "YYYY-MM-DDThh:mm:ssZ", line)
        line = re.sub(r"with \d+ threads?", "with # threads", line)
        out.append(line.rstrip())
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True, action="append",
                        help="a page with example sessions; repeat for more, run in this order")
    parser.add_argument("--bin", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--update", action="store_true")
    args = parser.parse_args()

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    sample = os.path.join(os.path.realpath(args.bin), "quorvane-sample")
    subprocess.run([sample, "--out-dir", "sample"], cwd=args.work, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([sample, "--patched", "--out-dir", "sample-v2"], cwd=args.work, check=True,
                   stdout=subprocess.DEVNULL)
    env = dict(os.environ, PATH=os.path.realpath(args.bin) + os.pathsep + os.environ["PATH"],
               LC_ALL="C.UTF-8")

    status = 0
    for page in args.readme:
        status = max(status, check_page(page, args.work, env, args.update))
    return status


def check_page(page, work, env, update):
    with open(page, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks = sessions(lines)
    if not blocks:
        print(f"{page}: no example sessions found")
        return 1

    failures = []
    results = [(start, end, run_session(lines[start:end], work, env)) for start, end in blocks]
    # From the last block up, so that an update keeps the earlier blocks' line numbers.
    for start, end, actual in reversed(results):
        expected = lines[start:end]
        if masked(actual, work) == masked(expected, work):
            continue
        if update:
            lines[start:end] = [line.replace(os.path.realpath(work), "/path/to").rstrip()
                                for line in actual]
            continue
        failures.insert(0, [f"{page}:{start + 1}: the session prints otherwise than the page shows:"]
                        + list(difflib.unified_diff(masked(expected, work), masked(actual, work),
                                                    "page", "run", lineterm="")))
    if update:
        with open(page, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
        print(f"{page}: {len(blocks)} example sessions written from real runs")
        return 0
    for failure in failures:
        print("\n".join(failure))
    if failures:
        print(f"{page}: {len(failures)} of {len(blocks)} example sessions differ (rerun with --update "
              "to take the real output, after checking that the change is meant)")
        return 1
    print(f"{page}: {len(blocks)} example sessions print what the page shows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
