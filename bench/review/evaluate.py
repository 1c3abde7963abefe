#!/usr/bin/env python3
"""The review aids measured on a labelled world: how often the rules are right, how often a
surface's similar surfaces share its true material, how well the suggestions learnt from a
person's corrections guess the rest, and how many actions a reviewer needs to set every surface
right with and without them.

    evaluate.py DB LABELS [--world-tool EXE --portal-dat P --cell-dat C]
                [--draws N] [--seed S] [--fractions 0.05,0.10,0.25] [--batch 0.10]
                [--threads N] [--json OUT]

DB is the world's database as quorvane-world wrote it without corrections; LABELS the world's
labels.tsv (did, true_category, texture_file). Only surfaces that are both labelled and decoded
count. With --world-tool and the archives the script also simulates a person: it writes
corrections files in the format --corrections reads, runs the tool again on them (into a
temporary folder) and reads the suggestions back; without them it reports the rules and the
neighbours only.

Python's standard library and sqlite3 only. Every draw is seeded: the same inputs and seed give
the same figures.
"""

import argparse
import csv
import json
import math
import os
import random
import sqlite3
import subprocess
import sys
import tempfile

STATS = ("mean_r", "mean_g", "mean_b", "std_r", "std_g", "std_b",
         "luminance", "variance", "dominant_hue", "saturation")
NEIGHBOURS = 12


class Failure(Exception):
    """A problem with the inputs, reported in one line."""


# ---------------------------------------------------------------------------------------------
# Reading

def read_labels(path):
    """{surface id: true category} from labels.tsv."""
    labels = {}
    with open(path, newline="", encoding="utf-8") as f:
        reader = csv.DictReader(f, delimiter="\t")
        for column in ("did", "true_category"):
            if column not in (reader.fieldnames or []):
                raise Failure(f"{path}: no column {column}")
        for row in reader:
            labels[int(row["did"], 16)] = row["true_category"]
    return labels


def table_columns(db, table):
    return {row[1] for row in db.execute(f"PRAGMA table_info({table})")}


def read_surfaces(path, labels):
    """The labelled, decoded surfaces of a database, by id: their categories, statistics and, when
    the database has them, doubt and suggestion."""
    if not os.path.exists(path):
        raise Failure(f"{path}: no such database")
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    try:
        columns = table_columns(db, "surface")
        optional = [c for c in ("doubt", "suggested_category", "suggestion_confidence")
                    if c in columns]
        names = ["id", "category", "rule_category"] + list(STATS) + optional
        rows = db.execute(f"SELECT {', '.join(names)} FROM surface WHERE category IS NOT NULL"
                          " ORDER BY id").fetchall()
        surfaces = {}
        for row in rows:
            record = dict(zip(names, row))
            if record["id"] in labels:
                record["true"] = labels[record["id"]]
                surfaces[record["id"]] = record
        similar = None
        if db.execute("SELECT 1 FROM sqlite_master WHERE name = 'similar'").fetchone():
            similar = {}
            for surface, neighbour in db.execute(
                    "SELECT surface, neighbour FROM similar ORDER BY surface, rank"):
                similar.setdefault(surface, []).append(neighbour)
        return surfaces, similar
    finally:
        db.close()


# ---------------------------------------------------------------------------------------------
# The rules and the neighbours

def rules_accuracy(surfaces, ids=None):
    ids = list(surfaces) if ids is None else list(ids)
    if not ids:
        return float("nan")
    return sum(surfaces[i]["rule_category"] == surfaces[i]["true"] for i in ids) / len(ids)


def recall_by_category(surfaces):
    """{true category: (right, count)} for the rules."""
    out = {}
    for s in surfaces.values():
        right, count = out.get(s["true"], (0, 0))
        out[s["true"]] = (right + (s["rule_category"] == s["true"]), count + 1)
    return dict(sorted(out.items()))


def neighbour_agreement(surfaces, neighbours, k=NEIGHBOURS):
    """The mean over surfaces of the share of their (first k) labelled neighbours that share
    their true material; surfaces without labelled neighbours do not count."""
    shares = []
    for i, s in surfaces.items():
        near = [n for n in neighbours.get(i, []) if n in surfaces][:k]
        if near:
            shares.append(sum(surfaces[n]["true"] == s["true"] for n in near) / len(near))
    return sum(shares) / len(shares) if shares else float("nan")


def neighbour_vote(surfaces, neighbours, k=NEIGHBOURS):
    """Accuracy of a proposal from the rules and the neighbours alone, without corrections: the
    category the rules gave most often among a surface and its (first k) labelled neighbours,
    a tie going to the surface's own, else to the first name."""
    right = 0
    for i, s in surfaces.items():
        votes = {s["rule_category"]: 1}
        for n in [n for n in neighbours.get(i, []) if n in surfaces][:k]:
            votes[surfaces[n]["rule_category"]] = votes.get(surfaces[n]["rule_category"], 0) + 1
        best = max(votes.values())
        tied = sorted(c for c, v in votes.items() if v == best)
        choice = s["rule_category"] if s["rule_category"] in tied else tied[0]
        right += choice == s["true"]
    return right / len(surfaces) if surfaces else float("nan")


def chance_agreement(surfaces):
    """What random neighbours would give: the chance that another surface shares the material."""
    n = len(surfaces)
    if n < 2:
        return float("nan")
    counts = {}
    for s in surfaces.values():
        counts[s["true"]] = counts.get(s["true"], 0) + 1
    return sum(c * (c - 1) for c in counts.values()) / (n * (n - 1))


def colour_neighbours(surfaces, k=NEIGHBOURS):
    """Exact k nearest neighbours by the ten colour statistics, each standardised over the
    surfaces (Euclidean; ties to the smaller id)."""
    ids = sorted(surfaces)
    columns = []
    for name in STATS:
        values = [float(surfaces[i][name]) for i in ids]
        mean = sum(values) / len(values)
        sd = math.sqrt(sum((v - mean) ** 2 for v in values) / len(values))
        columns.append([(v - mean) / sd if sd > 0 else 0.0 for v in values])
    points = list(zip(*columns))
    out = {}
    for a, ia in enumerate(ids):
        pa = points[a]
        dist = []
        for b, ib in enumerate(ids):
            if a != b:
                dist.append((sum((x - y) ** 2 for x, y in zip(pa, points[b])), ib))
        dist.sort()
        out[ia] = [ib for _, ib in dist[:k]]
    return out


# ---------------------------------------------------------------------------------------------
# The simulated person

class World:
    """Runs quorvane-world on the labelled world with a corrections file, in a folder of its own."""

    def __init__(self, tool, portal, cell, threads, folder):
        self.tool, self.portal, self.cell, self.threads = tool, portal, cell, threads
        self.folder = folder
        self.runs = 0

    def run(self, labels, corrections):
        """The decoded, labelled surfaces after the corrections {id: category} are applied."""
        self.runs += 1
        path = os.path.join(self.folder, f"corrections-{self.runs}.json")
        entries = [{"did": f"0x{i:08X}", "category": c, "note": "simulated review"}
                   for i, c in sorted(corrections.items())]
        with open(path, "w", encoding="utf-8") as f:
            json.dump({"corrections": entries}, f, indent=1)
        db = os.path.join(self.folder, f"world-{self.runs}.db")
        command = [self.tool, "--portal-dat", self.portal, "--cell-dat", self.cell, "--db", db,
                   "--corrections", path, "--quiet"]
        if self.threads:
            command += ["--threads", str(self.threads)]
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0:
            raise Failure(f"{' '.join(command)} failed ({done.returncode}): {done.stderr.strip()}")
        surfaces, _ = read_surfaces(db, labels)
        os.remove(db)
        os.remove(path)
        return surfaces


def answer(s):
    """What the review would end with if the person took every suggestion: the suggestion where
    there is one, else the category."""
    return s.get("suggested_category") or s["category"]


def confidence(s):
    """How sure the answer is: the suggestion's confidence, else (no suggestion: the category
    stands) one less its doubt, else 0."""
    if s.get("suggested_category"):
        return float(s.get("suggestion_confidence") or 0.0)
    if s.get("doubt") is not None:
        return 1.0 - float(s["doubt"])
    return 0.0


def suggestion_round(world, labels, surfaces, fraction, rng):
    """One draw: a random `fraction` of the surfaces corrected to their true category; the
    figures on the others."""
    ids = sorted(surfaces)
    count = max(1, round(fraction * len(ids)))
    chosen = set(rng.sample(ids, count))
    after = world.run(labels, {i: surfaces[i]["true"] for i in chosen})
    rest = [i for i in ids if i not in chosen and i in after]
    right = [answer(after[i]) == after[i]["true"] for i in rest]
    ranked = sorted(rest, key=lambda i: (-confidence(after[i]), i))
    half = ranked[:max(1, len(ranked) // 2)]
    # The suggestions alone: how often they are right, and in their most confident half.
    suggested = [i for i in ranked if after[i].get("suggested_category")]
    top = suggested[:max(1, len(suggested) // 2)]
    nan = float("nan")
    return {
        "corrected": count,
        "judged": len(rest),
        "suggested": sum(1 for i in rest if after[i].get("suggested_category")),
        "rules": rules_accuracy(surfaces, rest),
        "suggestion": sum(right) / len(rest),
        "confident_half": sum(answer(after[i]) == after[i]["true"] for i in half) / len(half),
        "suggestions_right": (sum(answer(after[i]) == after[i]["true"] for i in suggested) /
                              len(suggested) if suggested else nan),
        "suggestions_confident_half": (sum(answer(after[i]) == after[i]["true"] for i in top) /
                                       len(top) if suggested else nan),
    }


def mean(values):
    values = list(values)
    return sum(values) / len(values) if values else float("nan")


def suggestion_accuracy(world, labels, surfaces, fractions, draws, seed):
    out = []
    for fraction in fractions:
        rounds = [suggestion_round(world, labels, surfaces, fraction,
                                   random.Random(f"{seed}:{fraction}:{d}")) for d in range(draws)]
        summary = {"fraction": fraction, "draws": draws}
        for key in ("corrected", "judged", "suggested", "rules", "suggestion", "confident_half",
                    "suggestions_right", "suggestions_confident_half"):
            summary[key] = mean(r[key] for r in rounds if not math.isnan(r[key]))
        summary["suggestion_min"] = min(r["suggestion"] for r in rounds)
        summary["suggestion_max"] = max(r["suggestion"] for r in rounds)
        out.append(summary)
    return out


def simulate_review(world, labels, surfaces, similar, batch, rng, max_runs=200):
    """The actions a reviewer with the review aids needs to set every surface right, using only
    the steps the gallery offers: correcting one surface, correcting a surface and its similar
    surfaces in one step (the details' "select with it: similar", deselecting the tiles that
    should not change, then one category for all), and accepting a shown suggested group (all
    but the tiles deselected). One action per bulk step, one more per tile deselected or
    corrected by hand.

    The reviewer looks at the surfaces in batches (`batch` of them each time, in a random order,
    as one browses a gallery). For each surface seen, the surface and its similar surfaces are
    one selection; for the category C that saves most, the tiles whose true material is not C
    and that do not already show C are deselected (one action each) and the rest set to C in one
    action, when that costs less than correcting one by one the tiles it sets right; then, if
    the surface is still wrong, it is corrected by hand (one action). After each batch the model
    is retrained on every correction so far (quorvane-world runs again) and the reviewer goes
    through the suggested groups (the surfaces not corrected yet, by suggested category): a
    group that saves work is accepted, each tile whose suggestion is wrong deselected first;
    then the model is retrained again. When no group is worth accepting, the next batch. Once every surface has been looked
    at, all are right. Without a similar table (`similar` None) there is no similar step."""
    ids = sorted(surfaces)
    order = ids[:]
    rng.shuffle(order)
    size = max(1, round(batch * len(ids)))
    corrections = {}
    actions = {"by_hand": 0, "accepts": 0, "similar_steps": 0, "deselected": 0,
               "accepted_tiles": 0, "similar_tiles": 0, "runs": 0}
    # What a surface shows: the person's correction, else the rules' category (an uncorrected
    # surface keeps it from run to run).
    shown = lambda i: corrections.get(i, surfaces[i]["category"])
    wrong_left = lambda: [i for i in ids if shown(i) != surfaces[i]["true"]]
    seen = learnt = 0
    while wrong_left():  # ends: once every surface is looked at, none is wrong
        for i in order[seen:seen + size]:
            # Every surface seen may open a similar step (one shown right can carry its wrong
            # look-alikes); a wrong one that the step leaves wrong is corrected by hand.
            group = [i] + [n for n in (similar or {}).get(i, []) if n in surfaces and n != i]
            # The category that the step saves most with (it need not be this surface's own);
            # a tie to this surface's, then to the first name.
            best = None
            for target in sorted({surfaces[n]["true"] for n in group},
                                 key=lambda c: (c != surfaces[i]["true"], c)):
                changed = [n for n in group if shown(n) != target]
                gain = [n for n in changed if surfaces[n]["true"] == target]
                deselect = len(changed) - len(gain)
                if best is None or len(gain) - deselect > len(best[1]) - best[2]:
                    best = (target, gain, deselect)
            target, gain, deselect = best
            if similar is not None and 1 + deselect < len(gain):
                actions["similar_steps"] += 1
                actions["deselected"] += deselect
                actions["similar_tiles"] += len(gain)
                for n in gain:
                    corrections[n] = target
            if shown(i) != surfaces[i]["true"]:
                corrections[i] = surfaces[i]["true"]
                actions["by_hand"] += 1
        seen += size
        # Retrained only when there is something new to learn from.
        accepted_any = len(corrections) > learnt
        while accepted_any and wrong_left() and actions["runs"] < max_runs:
            learnt = len(corrections)
            current = world.run(labels, corrections)
            actions["runs"] += 1
            groups = {}
            for i in ids:
                if i not in corrections and current[i].get("suggested_category"):
                    groups.setdefault(current[i]["suggested_category"], []).append(i)
            accepted_any = False
            for category, members in sorted(groups.items()):
                gain = sum(current[i]["true"] == category for i in members)
                wrong = len(members) - gain
                if gain > 1 + wrong:
                    actions["accepts"] += 1
                    actions["deselected"] += wrong
                    actions["accepted_tiles"] += gain
                    for i in members:
                        if current[i]["true"] == category:
                            corrections[i] = category
                    accepted_any = True
    actions["total"] = (actions["by_hand"] + actions["accepts"] + actions["similar_steps"] +
                        actions["deselected"])
    return actions


def review_actions(world, labels, surfaces, similar, batch, draws, seed):
    today = sum(s["category"] != s["true"] for s in surfaces.values())
    runs = [simulate_review(world, labels, surfaces, similar, batch,
                            random.Random(f"{seed}:review:{d}"))
            for d in range(draws)]
    out = {"one_by_one": today, "batch": batch, "draws": draws}
    for key in ("total", "by_hand", "accepts", "similar_steps", "deselected", "accepted_tiles",
                "similar_tiles", "runs"):
        out[key] = mean(r[key] for r in runs)
    out["ratio"] = today / out["total"] if out["total"] else float("inf")
    return out


# ---------------------------------------------------------------------------------------------
# Output

def pct(x):
    return "n/a" if x is None or (isinstance(x, float) and math.isnan(x)) else f"{100 * x:.1f} %"


def print_report(r, out=None):
    p = lambda *a: print(*a, file=out or sys.stdout)
    p(f"labelled world: {r['surfaces']} surfaces labelled and decoded (of {r['labels']} labels)")
    p("")
    p(f"rules' accuracy                       {pct(r['rules_accuracy'])}"
      f"  ({r['rules_right']} of {r['surfaces']})")
    p("  recall per true material:  " + ", ".join(
        f"{c} {right}/{count}" for c, (right, count) in r["recall"].items()))
    p("")
    p(f"neighbour agreement (share of the {NEIGHBOURS} neighbours with the same true material)")
    p(f"  similar table (the descriptor)      {pct(r['agreement_similar'])}")
    p(f"  colour statistics, exact {NEIGHBOURS}-NN      {pct(r['agreement_colour'])}")
    p(f"  random neighbours (expected)        {pct(r['agreement_chance'])}")
    p("")
    p("proposal from the rules and the neighbours alone (the rules' most frequent answer among a")
    p("surface and its neighbours; no corrections)")
    p(f"  by the similar table                {pct(r['vote_similar'])}")
    p(f"  by colour statistics                {pct(r['vote_colour'])}")
    if r.get("suggestions") is not None:
        p("")
        p("suggestions on the uncorrected surfaces after a random share is corrected "
          f"(mean of {r['suggestions'][0]['draws'] if r['suggestions'] else 0} draws)")
        p("  corrected   rules    suggestion (min-max)        confident half"
          "   with suggestion: share, right, confident half")
        for s in r["suggestions"]:
            p(f"  {100 * s['fraction']:5.1f} %   {pct(s['rules']):>7}  {pct(s['suggestion']):>7}"
              f" ({pct(s['suggestion_min'])}-{pct(s['suggestion_max'])})   {pct(s['confident_half']):>7}"
              f"          {pct(s['suggested'] / s['judged'] if s['judged'] else 0):>7}"
              f"  {pct(s['suggestions_right']):>7}  {pct(s['suggestions_confident_half']):>7}")
    if r.get("review") is not None:
        v = r["review"]
        p("")
        p(f"actions to set every surface right (mean of {v['draws']} draws, batches of "
          f"{100 * v['batch']:.0f} %)")
        p(f"  one by one (today)                  {v['one_by_one']}")
        p(f"  with the review aids                {v['total']:.1f}  (by hand {v['by_hand']:.1f}, "
          f"similar steps {v['similar_steps']:.1f}, group accepts {v['accepts']:.1f}, "
          f"deselected {v['deselected']:.1f}; tiles set by similar steps "
          f"{v['similar_tiles']:.1f}, by accepts {v['accepted_tiles']:.1f}; {v['runs']:.1f} runs)")
        p(f"  fewer by                            {v['ratio']:.2f} x")
    if r.get("targets") is not None:
        p("")
        p("targets")
        for name, (value, target, met) in r["targets"].items():
            p(f"  {name:<46} {value:>8} (target {target}) {'met' if met else 'NOT met'}")


def targets(r):
    out = {}
    ten = next((s for s in r.get("suggestions") or [] if abs(s["fraction"] - 0.10) < 1e-9), None)
    if ten:
        ratio = ten["suggestion"] / ten["rules"] if ten["rules"] else float("inf")
        out["suggestion / rules after 10 % corrected"] = (f"{ratio:.2f} x", ">= 2 x", ratio >= 2)
        out["confident half after 10 % corrected"] = (
            pct(ten["confident_half"]), ">= 85 %", ten["confident_half"] >= 0.85)
    if r.get("review"):
        ratio = r["review"]["ratio"]
        out["fewer actions than one by one"] = (f"{ratio:.2f} x", ">= 3 x", ratio >= 3)
    return out


def evaluate(args):
    labels = read_labels(args.labels)
    surfaces, similar = read_surfaces(args.db, labels)
    if not surfaces:
        raise Failure(f"{args.db}: no decoded surface is labelled in {args.labels}")
    r = {"database": args.db, "labels": len(labels), "surfaces": len(surfaces)}
    r["rules_accuracy"] = rules_accuracy(surfaces)
    r["rules_right"] = sum(s["rule_category"] == s["true"] for s in surfaces.values())
    r["recall"] = recall_by_category(surfaces)
    colour = colour_neighbours(surfaces)
    r["agreement_similar"] = neighbour_agreement(surfaces, similar) if similar is not None else None
    r["agreement_colour"] = neighbour_agreement(surfaces, colour)
    r["vote_similar"] = neighbour_vote(surfaces, similar) if similar is not None else None
    r["vote_colour"] = neighbour_vote(surfaces, colour)
    r["agreement_chance"] = chance_agreement(surfaces)
    r["suggestions"] = r["review"] = None
    if args.world_tool:
        if not (args.portal_dat and args.cell_dat):
            raise Failure("--world-tool needs --portal-dat and --cell-dat")
        with tempfile.TemporaryDirectory(prefix="qv-review-") as folder:
            world = World(args.world_tool, args.portal_dat, args.cell_dat, args.threads, folder)
            r["suggestions"] = suggestion_accuracy(world, labels, surfaces, args.fractions,
                                                   args.draws, args.seed)
            r["review"] = review_actions(world, labels, surfaces, similar, args.batch,
                                         args.draws, args.seed)
            r["world_runs"] = world.runs
    r["targets"] = targets(r)
    return r


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("db")
    parser.add_argument("labels")
    parser.add_argument("--world-tool")
    parser.add_argument("--portal-dat")
    parser.add_argument("--cell-dat")
    parser.add_argument("--threads", type=int, default=0)
    parser.add_argument("--draws", type=int, default=5)
    parser.add_argument("--seed", default="1")
    parser.add_argument("--fractions", default="0.05,0.10,0.25",
                        type=lambda s: [float(x) for x in s.split(",")])
    parser.add_argument("--batch", type=float, default=0.10)
    parser.add_argument("--json")
    args = parser.parse_args(argv)
    try:
        r = evaluate(args)
    except Failure as e:
        print(f"evaluate.py: {e}", file=sys.stderr)
        return 1
    print_report(r)
    if args.json:
        tmp = args.json + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(r, f, indent=1, default=str)
        os.replace(tmp, args.json)
    return 0


if __name__ == "__main__":
    sys.exit(main())
