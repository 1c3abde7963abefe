#!/usr/bin/env python3
"""Holds a command's manual page to its --help.

    check_man_page.py --command BIN --page PAGE.1 [--version TEXT]

Every option and positional argument --help lists must have an entry in the page's OPTIONS
(the same names, the same argument name, its default named), every entry there must be in
--help, and every long option must appear in the SYNOPSIS. The page's header names the
version the command prints (--version, or TEXT for a command without one), and the page has
the sections of a section-1 page. When groff is installed, the page must format without a
warning. Prints every difference found and exits 1 if there was any.
"""

import argparse
import re
import shutil
import subprocess
import sys

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "FILES", "EXAMPLES"]


def help_entries(help_text):
    """(name, argument, default) for every option and positional the help lists, keyed by name."""
    entries = {}
    section = None
    for line in help_text.splitlines():
        if re.match(r"^[A-Z][A-Za-z]*:$", line):
            section = line[:-1]
            continue
        if not line.startswith("  ") or line.startswith("   "):
            continue  # a continued description
        head = re.split(r"\s{2,}", line.strip())[0]
        if section == "Options":
            m = re.match(r"^(?:(-\w),)?(--[\w-]+)(?: ([A-Z_]+)(?:=(\S+))?)?(?: REQUIRED)?$", head)
            if not m:
                raise SystemExit(f"cannot read the help line: {line!r}")
            short, name, argument, default = m.groups()
            entries[name] = (argument, default)
            if short:
                entries[short] = (None, None)
        elif section == "Positionals":
            m = re.match(r"^([A-Z_]+) [A-Z_]+(?: REQUIRED)?$", head)
            if not m:
                raise SystemExit(f"cannot read the help line: {line!r}")
            entries[m.group(1)] = (None, None)
    return entries


def plain(troff):
    """The text of a line of man(7) source, without its macro, quotes and font changes."""
    text = re.sub(r"^\.(B|I|BI|IB|BR|RB|IR|RI)\s+", "", troff)
    text = re.sub(r"\\f[BIRP]", "", text)
    text = text.replace("\\-", "-").replace("\\e", "\\").replace("\\(mu", "x")
    # The alternating-font macros join their arguments; quoted ones keep their blanks.
    if re.match(r"^\.(BI|IB|BR|RB|IR|RI)\s", troff):
        parts = re.findall(r'"[^"]*"|\S+', text)
        text = "".join(p.strip('"') if p.startswith('"') else p for p in parts)
    return text.replace('"', "")


def page_sections(source):
    sections = {}
    current = None
    for line in source.splitlines():
        m = re.match(r'^\.SH\s+"?([^"]*)"?$', line)
        if m:
            current = m.group(1)
            sections[current] = []
        elif current:
            sections[current].append(line)
    return sections


def page_entries(option_lines):
    """(name, argument) and the entry's text, for every .TP entry of OPTIONS."""
    entries = {}
    i = 0
    while i < len(option_lines):
        if option_lines[i].strip() == ".TP" and i + 1 < len(option_lines):
            head = plain(option_lines[i + 1]).strip()
            body = []
            j = i + 2
            while j < len(option_lines) and option_lines[j].strip() not in (".TP", ".PP"):
                body.append(plain(option_lines[j]))
                j += 1
            if "," in head:  # "-h, --help": names only
                names, argument = [n.strip() for n in head.split(",")], None
            else:  # "--db DB", "--quiet", "OLD_DB"
                words = head.split()
                names, argument = [words[0]], (words[1] if len(words) > 1 else None)
            for name in names:
                entries[name] = (argument, " ".join(body))
            i = j
        else:
            i += 1
    return entries


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--command", required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--version", help="the version the header names, for a command without --version")
    args = parser.parse_args()

    problems = []
    help_text = subprocess.run([args.command, "--help"], capture_output=True, text=True, check=True).stdout
    source = open(args.page, encoding="utf-8").read()
    sections = page_sections(source)

    for name in SECTIONS:
        if name not in sections:
            problems.append(f"the page has no {name} section")

    in_help = help_entries(help_text)
    in_page = page_entries(sections.get("OPTIONS", []))
    synopsis = "\n".join(plain(line) for line in sections.get("SYNOPSIS", []))
    if not in_help or not in_page:
        problems.append("no options read from --help or from the page's OPTIONS")
    for name, (argument, default) in sorted(in_help.items()):
        if name not in in_page:
            problems.append(f"{name}: in --help, not in the page's OPTIONS")
            continue
        page_argument, body = in_page[name]
        if page_argument != argument:
            problems.append(f"{name}: --help names its argument {argument}, the page {page_argument}")
        if default is not None and default not in body:
            problems.append(f"{name}: the page does not name its default, {default}")
        if name.startswith("--") and not re.search(re.escape(name) + r"(?![\w-])", synopsis):
            problems.append(f"{name}: not in the page's SYNOPSIS")
    for name in sorted(set(in_page) - set(in_help)):
        problems.append(f"{name}: in the page's OPTIONS, not in --help")

    header = re.search(r'^\.TH\s+(\S+)\s+1\s+"[^"]*"\s+"([^"]*)"', source, re.M)
    if args.version:
        version = args.version
    else:
        version = subprocess.run([args.command, "--version"], capture_output=True, text=True,
                                 check=True).stdout.strip()
    if not header:
        problems.append("the page has no .TH header of section 1")
    elif header.group(2) != version:
        problems.append(f"the header names {header.group(2)!r}, the command is {version!r}")

    if shutil.which("groff"):
        formatted = subprocess.run(["groff", "-man", "-ww", "-z", args.page], capture_output=True,
                                   text=True)
        if formatted.returncode != 0 or formatted.stderr.strip():
            problems.append("groff warns: " + formatted.stderr.strip())
    else:
        print("groff is not installed: the page's formatting is not checked")

    for problem in problems:
        print(f"{args.page}: {problem}")
    if problems:
        return 1
    print(f"{args.page}: in step with {args.command} --help ({len(in_help)} options and arguments)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
