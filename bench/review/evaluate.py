#!/usr/bin/env python3
"""The review aids measured on a labelled world: how often the rules are right, how often a
surface's similar surfaces share its true material, how well the suggestions learnt from a
person's corrections guess the rest, and how many actions a reviewer needs to set every surface
right with and without them.

    evaluate.py DB LABELS [--world-tool EXE --portal-dat P --cell-dat C]
                [--draws N] [--seed S] [--fractions 0.05,0.10,0.25] [--rounds 4]
                [--teach 0] [--id-order shuffled|world] [--range-cost 1]
                [--steps filter,range,similar,accepts] [--choice ratio|saving]
                [--no-rule-filter] [--no-confidence-sort] [--threads N] [--json OUT]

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
        optional = [c for c in ("rule", "doubt", "suggested_category", "suggestion_confidence")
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


# The gallery's bulk steps, as a reviewer who sees every tile's true material uses them. Each
# step selects a group the gallery shows, deselects the tiles that should not change (one
# action each) and sets one category on the rest (one action). A tile changes when it does not
# already show the category; it is deselected when its true material is another one (the
# person never sets a category they see is wrong). So a step's gain is the tiles it sets right
# and its cost its own actions plus the tiles deselected.

def better(a, b, saving=False):
    """Whether step a (gain, actions) beats step b (None: no step): by gain per action, a tie
    to the larger gain; with `saving`, by the actions saved against one by one (gain - actions),
    a tie to the better ratio."""
    if b is None:
        return True
    (ga, sa), (gb, sb) = a, b
    if saving and ga - sa != gb - sb:
        return ga - sa > gb - sb
    return ga * sb > gb * sa or (ga * sb == gb * sa and ga > gb)


def best_union(cells, cost=1, saving=False):
    """The union of some of `cells` (gain, deselected) that is the best step (better()) at
    `cost` + deselected actions: those that cost nothing, then the others by gain per
    deselection, the best of their prefixes. (gain, deselected, chosen positions), or None when
    nothing gains."""
    free = [k for k, (g, d) in enumerate(cells) if g and not d]
    rest = sorted((k for k, (g, d) in enumerate(cells) if g and d),
                  key=lambda k: (-cells[k][0] / cells[k][1], k))
    gain = sum(cells[k][0] for k in free)
    deselected = 0
    best = (gain, 0, list(free)) if gain else None
    chosen = list(free)
    for k in rest:
        gain += cells[k][0]
        deselected += cells[k][1]
        chosen.append(k)
        if better((gain, cost + deselected), best and (best[0], cost + best[1]), saving):
            best = (gain, deselected, list(chosen))
    return best


def best_filter(cells, cost=1, saving=False, by_rule=True):
    """The best step (better()) that the category filter and the rule filter together can show,
    "Select all shown": `cells` {(rule, category): (gain, deselected)} of the tiles a view shows,
    the step any set of rules R by any set of categories C (every rule when not `by_rule`). For
    a given R the best C is best_union's, and for a given C the best R; from every rule alone,
    every category alone and each filter left open, the two are set in turn until neither
    changes: each start ends where changing one filter alone gains nothing (not always the
    best of every R and C, which would be a search over both sets' subsets).
    (gain, deselected, rules, categories), or None when nothing gains."""
    rules = sorted({r for r, _ in cells}, key=str)
    names = sorted({c for _, c in cells})

    def best_given(fixed, axis):
        """The best set along `axis` (0 rules, 1 categories) given the other one."""
        keys = rules if axis == 0 else names
        sums = []
        for key in keys:
            g = d = 0
            for other in fixed:
                cell = cells.get((key, other) if axis == 0 else (other, key))
                if cell:
                    g, d = g + cell[0], d + cell[1]
            sums.append((g, d))
        union = best_union(sums, cost, saving)
        return None if union is None else (union[0], union[1], frozenset(keys[k] for k in union[2]))

    best = None

    def climb(chosen_rules, chosen_names):
        """From one filter set (the other None), each in turn set to its best given the other."""
        nonlocal best
        axis = 1 if chosen_names is None else 0
        seen = set()
        while True:
            found = best_given(chosen_rules if axis == 1 else chosen_names, axis)
            if found is None:
                return
            if axis == 1:
                chosen_names = found[2]
            else:
                chosen_rules = found[2]
            if (chosen_rules, chosen_names) in seen:
                return
            seen.add((chosen_rules, chosen_names))
            if best is None or better((found[0], cost + found[1]), (best[0], cost + best[1]), saving):
                best = (found[0], found[1], chosen_rules, chosen_names)
            if not by_rule:
                return
            axis = 1 - axis

    climb(frozenset(rules), None)
    if by_rule:
        climb(None, frozenset(names))
        for r in rules:
            climb(frozenset([r]), None)
        for c in names:
            climb(None, frozenset([c]))
    return best


def best_run(gains, deselects, cost=1, saving=False):
    """The run of consecutive tiles with the most gain per action (a Shift-click range): each
    tile gains (1), is deselected (1) or neither. Dinkelbach's method: the run of the largest
    gain - λ × deselected (a maximum-sum run), λ then set to that run's gain over cost +
    deselected, until no run beats λ. With `saving`, the run that saves most (λ = 1).
    (gain, deselected, first, last) or None if nothing gains."""
    if not any(gains):
        return None
    ratio, best = (1.0 if saving else 0.0), None
    for _ in range(64):
        top = top_run = None
        total = g = d = start = 0
        for k in range(len(gains)):
            if total <= 0:
                total, g, d, start = 0.0, 0, 0, k
            total += gains[k] - ratio * deselects[k]
            g += gains[k]
            d += deselects[k]
            if top is None or total > top:
                top, top_run = total, (g, d, start, k)
        g, d = top_run[0], top_run[1]
        if saving:
            return top_run if g else None
        if best is not None and g - ratio * (cost + d) <= 1e-9:
            break
        best, ratio = top_run, g / (cost + d)
    return best


# The bulk steps, by the names the figures use.
STEPS = ("filter_steps", "range_steps", "similar_steps", "accepts")
STEP_NAMES = {"filter": "filter_steps", "range": "range_steps", "similar": "similar_steps",
              "accepts": "accepts"}


class Reviewer:
    """What the gallery shows a person during a review, and the bulk step among those it offers
    that sets the most tiles right per action:

    - "filter_steps": the "not corrected" review filter narrowed by the category filter (any set
      of the categories it shows) and by the rule filter (any set of the rules that decided
      them), "select all shown", one category set;
    - "accepts": the same in a "suggested: X" filter, X accepted or another category set;
    - "range_steps": a Shift-click range in the order shown (by id, most doubtful first, or
      most confident suggestion first when the run has suggestions) of one of those views,
      narrowed to one category or not and to one rule or not;
    - "similar_steps": a surface with its similar surfaces (the details' "select with it:
      similar").

    `current` is the latest run's surfaces (category, suggestion, doubt), `rank` each surface's
    place in the id order, `costs` the actions of each step before any deselection (1 each,
    as the issue counts; a range may be counted 2, its first click and its Shift-click).
    `rule_filter` and `confidence_sort` say whether the gallery offers those (the rule filter
    needs each surface's rule: a database without it has none)."""

    def __init__(self, surfaces, similar, rank, steps=STEPS, costs=None, saving=False,
                 rule_filter=True, confidence_sort=True):
        self.steps = set(steps)
        self.saving = saving
        self.rule = {i: s.get("rule") for i, s in surfaces.items()}
        self.rule_filter = rule_filter and all(r is not None for r in self.rule.values())
        self.confidence_sort = confidence_sort
        self.costs = dict.fromkeys(STEPS, 1) | (costs or {})
        self.ids = sorted(surfaces, key=lambda i: rank[i])
        self.rank = rank
        self.truth = {i: s["true"] for i, s in surfaces.items()}
        self.similar = None if similar is None else {
            i: [i] + [n for n in similar.get(i, []) if n in surfaces and n != i] for i in surfaces}
        self.current = surfaces
        self.corrections = {}

    def shown(self, i):
        return self.corrections.get(i, self.current[i]["category"])

    def suggestion(self, i):
        """The gallery's open suggestion: one the tile does not already show."""
        s = self.current[i].get("suggested_category")
        return s if s and s != self.shown(i) else None

    def doubt(self, i):
        d = self.current[i].get("doubt")
        return -1.0 if d is None else float(d)

    def confidence(self, i):
        """The sort key of "most confident suggestion first": the run's suggestion's confidence
        (whether or not the tile shows it by now, as the page sorts), -1 without one."""
        s = self.current[i]
        return float(s.get("suggestion_confidence") or 0.0) if s.get("suggested_category") else -1.0

    def wrong(self):
        return [i for i in self.ids if self.shown(i) != self.truth[i]]

    def views(self):
        """The review filters worth selecting from: {name: surfaces shown, in id order}. No
        filter and "corrected" are left out: the person's corrections are right, so "not
        corrected" shows what they show less tiles that could only be deselected."""
        out = {"uncorrected": [i for i in self.ids if i not in self.corrections]}
        for i in self.ids:
            s = self.suggestion(i)
            if s:
                out.setdefault("suggested: " + s, []).append(i)
        return out

    def best_step(self):
        """The best bulk step: (gain, actions, what, tiles set right, category, how), or None;
        `how` a tuple naming what the step used beyond the view and the category filter:
        "rule" (the rule filter), "doubt" or "confidence" (a range in that sort)."""
        best = None

        def consider(gain, deselected, what, tiles, target, how=()):
            nonlocal best
            spent = self.costs[what] + deselected
            if what in self.steps and gain and better((gain, spent), best and best[:2], self.saving):
                best = (gain, spent, what, tiles, target, how)

        categories = sorted(set(self.truth.values()))
        rule = (lambda i: self.rule[i]) if self.rule_filter else (lambda i: 0)
        sorts = [("id", None), ("doubt", lambda i: (-self.doubt(i), self.rank[i]))]
        if self.confidence_sort and any(self.current[i].get("suggested_category") for i in self.ids):
            sorts.append(("confidence", lambda i: (-self.confidence(i), self.rank[i])))
        for name, shown in self.views().items():
            kind = "accepts" if name.startswith("suggested") else "filter_steps"
            # The orders a range is taken in: each sort of the view, narrowed to one category
            # or not, and to one rule or not.
            orders = []
            for order_name, key in sorts:
                groups = {}
                for i in (shown if key is None else sorted(shown, key=key)):
                    c, r = self.shown(i), rule(i)
                    for narrow in ((None, None), (c, None)) + (((None, r), (c, r)) if self.rule_filter else ()):
                        groups.setdefault(narrow, []).append(i)
                # Unnarrowed first, then by category and rule: ties go to the first found.
                orders += [(c, r, order_name, groups[(c, r)]) for c, r in sorted(
                    groups, key=lambda k: (k[0] is not None, k[0] or "", k[1] is not None, k[1] or 0))]
            for target in categories:
                if not any(self.truth[i] == target and self.shown(i) != target for i in shown):
                    continue
                # Select all shown, with the categories and the rules that pay.
                cells = {}
                for i in shown:
                    c = self.shown(i)
                    if c != target:
                        g, d = cells.get((rule(i), c), (0, 0))
                        cells[(rule(i), c)] = (g + (self.truth[i] == target), d + (self.truth[i] != target))
                found = best_filter(cells, self.costs[kind], self.saving, self.rule_filter)
                if found:
                    _, _, rules, names = found
                    by_rule = any(c in names and r not in rules for r, c in cells)
                    consider(found[0], found[1], kind,
                             [i for i in shown if self.shown(i) in names and rule(i) in rules
                              and self.truth[i] == target], target, ("rule",) if by_rule else ())
                if "range_steps" not in self.steps:
                    continue
                for c, r, order_name, narrowed in orders:
                    if c == target:
                        continue
                    gains = [int(self.truth[i] == target and self.shown(i) != target)
                             for i in narrowed]
                    if best is not None and not better((sum(gains), self.costs["range_steps"]),
                                                       best[:2], self.saving):
                        continue  # even with nothing deselected it would not beat the best
                    deselects = [int(self.truth[i] != target and self.shown(i) != target)
                                 for i in narrowed]
                    run = best_run(gains, deselects, self.costs["range_steps"], self.saving)
                    if run:
                        first, last = run[2], run[3] + 1
                        how = ((order_name,) if order_name != "id" else ()) + (("rule",) if r is not None else ())
                        consider(run[0], run[1], "range_steps",
                                 [i for i, g in zip(narrowed[first:last], gains[first:last]) if g],
                                 target, how)
        if self.similar is not None and "similar_steps" in self.steps:
            for i in self.ids:
                group = self.similar[i]
                for target in sorted({self.truth[n] for n in group}):
                    gain = [n for n in group if self.truth[n] == target and self.shown(n) != target]
                    deselected = sum(self.truth[n] != target and self.shown(n) != target
                                     for n in group)
                    consider(len(gain), deselected, "similar_steps", gain, target)
        return best


def simulate_review(world, labels, surfaces, similar, rng, rounds=4, teach=0.0,
                    id_order="shuffled", steps=STEPS, costs=None, saving=False,
                    rule_filter=True, confidence_sort=True):
    """The actions a reviewer who knows every tile's true material needs to set every surface
    right with the gallery's bulk steps (Reviewer). Step by step the reviewer takes the best
    bulk step (better()) while it beats correcting its tiles one by one. When none does, the
    reviewer may correct by hand the `teach` share of the surfaces among the wrong ones, most
    doubtful first (the gallery's sort; the model learns from them), and runs quorvane-world
    again on every correction so far for new suggestions and doubt: at most `rounds` times. What is left wrong at the end is
    corrected by hand, one action each. Without a similar table (`similar` None) there is no
    similar step.

    `id_order` "shuffled" puts the surfaces in a random order for the gallery's id order (and
    its ties): the labelled world's ids follow its files' paths, whose names gave the labels,
    and a Shift-click range in that order would use them; "world" keeps the ids' order. `steps`
    names the bulk steps the reviewer may take, `costs` their actions, `rule_filter` and
    `confidence_sort` whether the gallery offers them (Reviewer)."""
    order = sorted(surfaces)
    if id_order == "shuffled":
        rng.shuffle(order)
    reviewer = Reviewer(surfaces, similar, {i: k for k, i in enumerate(order)}, steps, costs,
                        saving, rule_filter, confidence_sort)
    actions = dict.fromkeys(("by_hand", "taught", "deselected", "runs", "ranges_by_doubt",
                             "ranges_by_confidence", "ranges_by_rule", "filters_by_rule") + STEPS, 0)
    actions |= {"tiles_" + what: 0 for what in STEPS}
    learnt = None
    while True:
        while True:
            step = reviewer.best_step()
            if step is None or step[0] <= step[1]:
                break  # no better than one by one
            gain, spent, what, set_right, target, how = step
            actions[what] += 1
            actions["tiles_" + what] += gain
            actions["deselected"] += spent - reviewer.costs[what]
            for used in how:
                actions[("ranges_by_" if what == "range_steps" else "filters_by_") + used] += 1
            for i in set_right:
                reviewer.corrections[i] = target
        if actions["runs"] >= rounds:
            break
        wrong = sorted(reviewer.wrong(), key=lambda i: (-reviewer.doubt(i), reviewer.rank[i]))
        for i in wrong[:round(teach * len(surfaces))]:
            reviewer.corrections[i] = reviewer.truth[i]
            actions["taught"] += 1
        if not reviewer.wrong() or not reviewer.corrections or reviewer.corrections == learnt:
            break  # nothing new to learn from
        learnt = dict(reviewer.corrections)
        reviewer.current = world.run(labels, reviewer.corrections)
        actions["runs"] += 1
    for i in reviewer.wrong():
        reviewer.corrections[i] = reviewer.truth[i]
        actions["by_hand"] += 1
    actions["total"] = (actions["by_hand"] + actions["taught"] + actions["deselected"] +
                        sum(actions[what] * reviewer.costs[what] for what in STEPS))
    return actions


def review_actions(world, labels, surfaces, similar, draws, seed, **options):
    """The simulated review's actions, mean of `draws` draws; `options` those of
    simulate_review."""
    today = sum(s["category"] != s["true"] for s in surfaces.values())
    runs = [simulate_review(world, labels, surfaces, similar,
                            random.Random(f"{seed}:review:{d}"), **options)
            for d in range(draws)]
    out = {"one_by_one": today, "draws": draws} | options
    out["range_cost"] = (options.get("costs") or {}).get("range_steps", 1)
    # What the reviewer could use: no rule filter where the database has no surface's rule.
    out["rule_filter"] = options.get("rule_filter", True) and all(
        s.get("rule") is not None for s in surfaces.values())
    out["confidence_sort"] = options.get("confidence_sort", True)
    for key in runs[0]:
        out[key] = mean(r[key] for r in runs)
    out["total_min"] = min(r["total"] for r in runs)
    out["total_max"] = max(r["total"] for r in runs)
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
        p(f"actions to set every surface right (mean of {v['draws']} draws; steps chosen by "
          f"{'actions saved' if v['saving'] else 'tiles right per action'}; the model retrained "
          f"at most {v['rounds']} times, {100 * v['teach']:.0f} % taught by hand before each; "
          f"id order {v['id_order']}; the rule filter {'on' if v['rule_filter'] else 'off'}, the "
          f"sort by confidence {'on' if v['confidence_sort'] else 'off'})")
        p(f"  one by one (today)                  {v['one_by_one']}")
        p(f"  with the review aids                {v['total']:.1f} (draws {v['total_min']}-"
          f"{v['total_max']}; by hand {v['by_hand']:.1f}, "
          f"taught {v['taught']:.1f}, deselected {v['deselected']:.1f}, {v['runs']:.1f} runs)")
        for what, name in (("filter_steps", "filter, select all shown"),
                           ("range_steps", "Shift-click ranges"),
                           ("similar_steps", "similar surfaces"), ("accepts", "suggested groups")):
            p(f"    {name:<33} {v[what]:.1f} steps setting {v['tiles_' + what]:.1f} tiles right")
        p(f"    (filters and suggested groups narrowed by the rule filter {v['filters_by_rule']:.1f}; "
          f"ranges in the most doubtful first order {v['ranges_by_doubt']:.1f}, most confident "
          f"first {v['ranges_by_confidence']:.1f}, narrowed by a rule {v['ranges_by_rule']:.1f}; "
          f"a range counted {v['range_cost']} action{'s' if v['range_cost'] != 1 else ''})")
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
            r["review"] = review_actions(
                world, labels, surfaces, similar, args.draws, args.seed, rounds=args.rounds,
                teach=args.teach, id_order=args.id_order, steps=args.steps,
                costs={"range_steps": args.range_cost}, saving=args.choice == "saving",
                rule_filter=not args.no_rule_filter, confidence_sort=not args.no_confidence_sort)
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
    parser.add_argument("--rounds", type=int, default=4)
    parser.add_argument("--id-order", choices=("shuffled", "world"), default="shuffled")
    parser.add_argument("--range-cost", type=int, default=1)
    parser.add_argument("--teach", type=float, default=0.0)
    parser.add_argument("--choice", choices=("ratio", "saving"), default="ratio")
    parser.add_argument("--steps", default=",".join(STEP_NAMES),
                        type=lambda s: [STEP_NAMES[x] for x in s.split(",")],
                        help="the bulk steps the simulated reviewer may take, of "
                             + ",".join(STEP_NAMES))
    parser.add_argument("--no-rule-filter", action="store_true",
                        help="the simulated reviewer does not use the gallery's rule filter")
    parser.add_argument("--no-confidence-sort", action="store_true",
                        help="nor its sort by the suggestion's confidence")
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
