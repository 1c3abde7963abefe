#!/usr/bin/env python3
"""A stand-in for quorvane-world in the evaluation script's tests: its "portal archive" is a JSON
list of surfaces (id, rules' category, true category, statistics) and its model is one a test can
follow by hand: an uncorrected surface is suggested the category most corrections of its rules'
category chose (ties to the first name), with their share as the confidence; no suggestion when
there is no such correction or it is the surface's category. Every surface's doubt is 0.5.
Writes the same columns quorvane-world's surface table has for these, and the deciding rule's
number when the surfaces give one ("rule")."""

import argparse
import json
import sqlite3
import sys

STATS = ("mean_r", "mean_g", "mean_b", "std_r", "std_g", "std_b",
         "luminance", "variance", "dominant_hue", "saturation")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--portal-dat", required=True)
    parser.add_argument("--cell-dat", required=True)
    parser.add_argument("--db", required=True)
    parser.add_argument("--corrections")
    parser.add_argument("--threads")
    parser.add_argument("--quiet", action="store_true")
    args = parser.parse_args()
    with open(args.portal_dat, encoding="utf-8") as f:
        surfaces = json.load(f)["surfaces"]
    corrections = {}
    if args.corrections:
        with open(args.corrections, encoding="utf-8") as f:
            for entry in json.load(f)["corrections"]:
                corrections[int(entry["did"], 16)] = entry["category"]
    taught = {}
    for s in surfaces:
        if s["id"] in corrections:
            votes = taught.setdefault(s["rule_category"], {})
            votes[corrections[s["id"]]] = votes.get(corrections[s["id"]], 0) + 1
    with_rule = all("rule" in s for s in surfaces)
    db = sqlite3.connect(args.db)
    db.execute("CREATE TABLE surface (id INTEGER PRIMARY KEY, did TEXT, category TEXT, "
               "rule_category TEXT, " + ", ".join(f"{c} REAL" for c in STATS) +
               ", doubt REAL, suggested_category TEXT, suggestion_confidence REAL" +
               (", rule INTEGER" if with_rule else "") + ")")
    for s in surfaces:
        category = corrections.get(s["id"], s["rule_category"])
        suggested = confidence = None
        votes = taught.get(s["rule_category"])
        if s["id"] not in corrections and votes:
            best = max(sorted(votes), key=lambda c: votes[c])
            if best != category:
                suggested, confidence = best, votes[best] / sum(votes.values())
        db.execute("INSERT INTO surface VALUES (?, ?, ?, ?, " + ", ".join("?" * len(STATS)) +
                   ", ?, ?, ?" + (", ?" if with_rule else "") + ")",
                   [s["id"], f"0x{s['id']:08X}", category, s["rule_category"]] +
                   [s["stats"][i] for i in range(len(STATS))] + [0.5, suggested, confidence] +
                   ([s["rule"]] if with_rule else []))
    db.commit()
    db.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
