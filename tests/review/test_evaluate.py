"""The evaluation script on a tiny hand-made world whose figures can be followed by hand: ten
surfaces, a hand-written similar table, and a stand-in for quorvane-world whose model suggests,
for each rules' category, the category its corrections chose most (fake_world_tool.py)."""

import contextlib
import io
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench", "review"))
import evaluate  # noqa: E402

FAKE_TOOL = os.path.join(HERE, "fake_world_tool.py")

# id: (rules' category, true category). The rules are right on 6, 7 and 8 only.
WORLD = {
    1: ("Dirt", "Stone"), 2: ("Dirt", "Stone"), 3: ("Dirt", "Stone"), 4: ("Dirt", "Stone"),
    5: ("Dirt", "Stone"), 6: ("Dirt", "Dirt"), 7: ("Foliage", "Foliage"),
    8: ("Foliage", "Foliage"), 9: ("Generic", "Water"), 10: ("Generic", "Metal"),
}


def sid(n):
    return 0x08000000 + n


class FixedDraws:
    """Stands in for random.Random: samples the given ids; shuffles into the given order, or
    leaves the order as it is."""

    def __init__(self, chosen=(), order=None):
        self.chosen = [sid(n) for n in chosen]
        self.order = order

    def sample(self, population, count):
        assert count == len(self.chosen)
        return list(self.chosen)

    def shuffle(self, items):
        if self.order is not None:
            assert sorted(items) == sorted(sid(n) for n in self.order)
            items[:] = [sid(n) for n in self.order]


class WorldFixture(unittest.TestCase):
    """A world of WORLD's surfaces (rules' category, true category[, the deciding rule]) with
    SIMILAR's rows (surface, neighbour, rank) in its similar table, audited by the stand-in
    tool."""
    WORLD = {}
    SIMILAR = []

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="qv-evaluate-test-")
        d = self.folder.name
        self.portal = os.path.join(d, "portal.json")
        self.labels_path = os.path.join(d, "labels.tsv")
        self.db = os.path.join(d, "world.db")
        with open(self.portal, "w") as f:
            json.dump({"surfaces": [{"id": sid(n), "rule_category": w[0], "true": w[1],
                                     "stats": [n * 0.01 + k for k in range(10)],
                                     **({"rule": w[2]} if len(w) > 2 else {})}
                                    for n, w in self.WORLD.items()]}, f)
        with open(self.labels_path, "w") as f:
            f.write("did\ttrue_category\ttexture_file\n")
            for n, w in self.WORLD.items():
                f.write(f"0x{sid(n):08X}\t{w[1]}\ttextures/{n}.png\n")
        self.run_tool(self.db)
        db = sqlite3.connect(self.db)
        db.execute("CREATE TABLE similar (surface INTEGER, neighbour INTEGER, rank INTEGER, "
                   "distance REAL, PRIMARY KEY (surface, rank)) WITHOUT ROWID")
        for surface, neighbour, rank in self.SIMILAR:
            db.execute("INSERT INTO similar VALUES (?, ?, ?, 0.5)", (sid(surface), sid(neighbour), rank))
        db.commit()
        db.close()
        self.labels = evaluate.read_labels(self.labels_path)
        self.surfaces, self.similar = evaluate.read_surfaces(self.db, self.labels)
        self.world = evaluate.World(FAKE_TOOL, self.portal, self.portal, 0, self.folder.name)

    def tearDown(self):
        self.folder.cleanup()

    def run_tool(self, db):
        subprocess.run([FAKE_TOOL, "--portal-dat", self.portal, "--cell-dat", self.portal,
                        "--db", db], check=True)

    def review(self, draws=None, **options):
        """The simulated reviewer's actions, in id order unless `draws` says."""
        return evaluate.simulate_review(self.world, self.labels, self.surfaces, self.similar,
                                        draws or FixedDraws(), **options)


class TinyWorld(WorldFixture):
    WORLD = WORLD
    # Surface 1's neighbours in rank order (written out of order), 6's, and 9's, one of them a
    # surface that is not labelled.
    SIMILAR = [(1, 7, 3), (1, 2, 1), (1, 6, 2), (6, 1, 1), (9, 99, 1), (9, 10, 2)]

    def test_rules_and_random_neighbours(self):
        self.assertEqual(len(self.surfaces), 10)
        self.assertAlmostEqual(evaluate.rules_accuracy(self.surfaces), 0.3)
        self.assertEqual(evaluate.recall_by_category(self.surfaces),
                         {"Dirt": (1, 1), "Foliage": (2, 2), "Metal": (0, 1), "Stone": (0, 5),
                          "Water": (0, 1)})
        # 5 Stone, 2 Foliage: 5 * 4 + 2 * 1 ordered pairs of the 10 * 9 share a material.
        self.assertAlmostEqual(evaluate.chance_agreement(self.surfaces), 22 / 90)

    def test_neighbour_agreement_of_the_similar_table(self):
        self.assertEqual(self.similar[sid(1)], [sid(2), sid(6), sid(7)])
        # 1: one of three neighbours shares Stone; 6: none; 9: its labelled neighbour is Metal.
        self.assertAlmostEqual(evaluate.neighbour_agreement(self.surfaces, self.similar), 1 / 9)
        self.assertAlmostEqual(evaluate.neighbour_agreement(self.surfaces, self.similar, k=1), 1 / 3)
        # Votes of the rules' answers: 1 (Dirt, with 2 Dirt, 6 Dirt, 7 Foliage) stays Dirt,
        # wrong; 6 stays Dirt, right; 9 ties Generic with itself, stays, wrong: the rules' 3 of 10.
        self.assertAlmostEqual(evaluate.neighbour_vote(self.surfaces, self.similar), 0.3)
        # 7's neighbours 1 and 2 outvote it: Dirt, wrong.
        self.similar[sid(7)] = [sid(1), sid(2)]
        self.assertAlmostEqual(evaluate.neighbour_vote(self.surfaces, self.similar), 0.2)

    def test_colour_neighbours_are_standardised_and_exact(self):
        # Column 0 in thousands, column 1 in thousandths: standardised, both weigh the same, so
        # surface 1's nearest are 2 and 3 at the same distance (the smaller id first), not 3.
        corners = {1: (0, 0), 2: (1000, 0), 3: (0, 0.001), 4: (1000, 0.001)}
        surfaces = {}
        for n, (a, b) in corners.items():
            record = {name: 7.0 for name in evaluate.STATS}
            record["mean_r"], record["mean_g"] = a, b
            surfaces[n] = record
        near = evaluate.colour_neighbours(surfaces, k=2)
        self.assertEqual(near[1], [2, 3])
        self.assertEqual(near[4], [2, 3])
        self.assertEqual(near[2], [1, 4])

    def test_suggestions_after_one_correction(self):
        # Surface 1 corrected to Stone: the other five of the rules' Dirt are suggested Stone
        # (four right, 6 wrong); Foliage stays (right), Generic stays (wrong).
        r = evaluate.suggestion_round(self.world, self.labels, self.surfaces, 0.1, FixedDraws([1]))
        self.assertEqual(r["judged"], 9)
        self.assertEqual(r["suggested"], 5)
        self.assertAlmostEqual(r["rules"], 3 / 9)
        self.assertAlmostEqual(r["suggestion"], 6 / 9)
        # The most confident half: four of the suggested (confidence 1 against 1 - doubt 0.5),
        # 2 to 5 by id, all right.
        self.assertAlmostEqual(r["confident_half"], 1.0)
        # The suggestions alone: four of five right; their most confident half (2 and 3) right.
        self.assertAlmostEqual(r["suggestions_right"], 4 / 5)
        self.assertAlmostEqual(r["suggestions_confident_half"], 1.0)

    def test_reviewer_takes_the_best_step(self):
        # Shown in id order, 1 to 5 (the rules' Dirt, truly Stone) are one range: one action.
        # Retrained once, the model suggests Stone for 6 alone (wrong): nothing to accept. 9
        # (Water) and 10 (Metal) by hand. Three actions, the fewest: each wrong material needs one.
        a = self.review()
        self.assertEqual((a["range_steps"], a["tiles_range_steps"], a["by_hand"], a["deselected"],
                          a["runs"], a["total"]), (1, 5, 2, 0, 1, 3))
        # A range counted two actions (its click and its Shift-click) saves no more than the
        # category filter Dirt with 6 deselected: 2 for the five, 4 in all.
        self.assertEqual(self.review(costs={"range_steps": 2})["total"], 4)
        # Without ranges: the filter, all shown selected, 6 deselected, Stone set.
        a = self.review(steps=("filter_steps", "similar_steps", "accepts"))
        self.assertEqual((a["filter_steps"], a["tiles_filter_steps"], a["deselected"],
                          a["by_hand"], a["total"]), (1, 5, 1, 2, 4))

    def test_a_range_in_the_doubt_order(self):
        # The id order interleaves the Stone ones with others: in the filter Dirt it is 1, 6, 2,
        # 3, 4, 5, so the best range is 2 to 5 and 1 goes by hand, with 9 and 10: 4 actions.
        ranges = ("range_steps",)
        mixed = [1, 6, 2, 7, 3, 8, 4, 9, 5, 10]
        a = self.review(FixedDraws(order=mixed), steps=ranges)
        self.assertEqual((a["range_steps"], a["tiles_range_steps"], a["by_hand"], a["total"]),
                         (1, 4, 3, 4))
        # The five most doubtful first: one range over them, 3 actions.
        for n in range(1, 6):
            self.surfaces[sid(n)]["doubt"] = 0.9
        a = self.review(FixedDraws(order=mixed), steps=ranges)
        self.assertEqual((a["range_steps"], a["ranges_by_doubt"], a["tiles_range_steps"],
                          a["total"]), (1, 1, 5, 3))
        # The world's own id order would have given it too.
        self.assertEqual(self.review(FixedDraws(order=mixed), steps=ranges,
                                     id_order="world")["total"], 3)

    def test_a_suggested_group_after_teaching(self):
        # Suggested groups only, one surface (10 %) taught by hand before each run, most
        # doubtful first (all 0.5: in id order). 1 taught; the model suggests Stone for 2 to 6:
        # 6 deselected, the rest accepted. 9 taught: the model suggests Water for 10 (Metal):
        # not worth it; 10 taught. 3 + 1 + 1 actions, two runs.
        a = self.review(steps=("accepts",), teach=0.1)
        self.assertEqual((a["taught"], a["accepts"], a["tiles_accepts"], a["deselected"],
                          a["runs"], a["total"]), (3, 1, 4, 1, 2, 5))
        # At most one run: 10 by hand at the end instead.
        a = self.review(steps=("accepts",), teach=0.1, rounds=1)
        self.assertEqual((a["taught"], a["by_hand"], a["runs"], a["total"]), (1, 2, 1, 5))
        # Without teaching nothing is ever suggested: seven by hand, as today.
        a = self.review(steps=("accepts",))
        self.assertEqual((a["by_hand"], a["runs"], a["total"]), (7, 0, 7))

    def test_reviewer_actions_with_a_similar_step(self):
        # 1's similar surfaces are the other four wrong Stone ones: one step sets all five
        # right. Retrained, the model suggests Stone for 6 alone (wrong): not worth accepting.
        # 9 and 10 by hand.
        similar = ("similar_steps", "accepts")
        self.similar[sid(1)] = [sid(2), sid(3), sid(4), sid(5)]
        a = self.review(steps=similar)
        self.assertEqual((a["similar_steps"], a["tiles_similar_steps"], a["by_hand"],
                          a["accepts"], a["deselected"]), (1, 5, 2, 0, 0))
        self.assertEqual(a["total"], 3)
        self.assertEqual(a["runs"], 1)
        # Where the step would also change 6 (a right Dirt) and 7 (a right Foliage), both are
        # deselected: 1 + 2 actions for five tiles.
        self.similar[sid(1)] = [sid(2), sid(6), sid(3), sid(7), sid(4), sid(5)]
        a = self.review(steps=similar)
        self.assertEqual((a["similar_steps"], a["deselected"], a["by_hand"]), (1, 2, 2))
        self.assertEqual(a["total"], 5)
        # The table's own rows offer no step worth taking: 1 with 2, 6 and 7 would set two
        # right for two deselected; 9 with 10 one for one. Seven by hand.
        self.similar = evaluate.read_surfaces(self.db, self.labels)[1]
        self.assertEqual(self.review(steps=similar)["total"], 7)

    def test_command_line(self):
        out = os.path.join(self.folder.name, "review.json")
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            status = evaluate.main([self.db, self.labels_path, "--world-tool", FAKE_TOOL,
                                    "--portal-dat", self.portal, "--cell-dat", self.portal,
                                    "--draws", "1", "--json", out])
        self.assertEqual(status, 0)
        self.assertIn("rules' accuracy                       30.0 %  (3 of 10)", printed.getvalue())
        with open(out) as f:
            r = json.load(f)
        self.assertEqual([s["fraction"] for s in r["suggestions"]], [0.05, 0.10, 0.25])
        self.assertEqual(r["review"]["one_by_one"], 7)
        self.assertIn("fewer actions than one by one", r["targets"])
        # Without the tool, the rules and the neighbours only.
        with contextlib.redirect_stdout(io.StringIO()):
            self.assertEqual(evaluate.main([self.db, self.labels_path]), 0)
        # A labels file without its columns, or a missing database: one line, status 1.
        bad = os.path.join(self.folder.name, "bad.tsv")
        with open(bad, "w") as f:
            f.write("surface\tcategory\n")
        with contextlib.redirect_stderr(io.StringIO()) as err:
            self.assertEqual(evaluate.main([self.db, bad]), 1)
            self.assertEqual(evaluate.main([self.db + ".missing", self.labels_path]), 1)
        self.assertIn("no column did", err.getvalue())
        self.assertIn("no such database", err.getvalue())


class SpreadWorld(WorldFixture):
    """Stone under three of the rules' categories: 1 and 3 of Dirt beside a right 5, 2, 4 and 6
    of Generic, 8 of Foliage beside three right ones. Six wrong, no similar surfaces."""
    WORLD = {1: ("Dirt", "Stone"), 2: ("Generic", "Stone"), 3: ("Dirt", "Stone"),
             4: ("Generic", "Stone"), 5: ("Dirt", "Dirt"), 6: ("Generic", "Stone"),
             7: ("Foliage", "Foliage"), 8: ("Foliage", "Stone"), 9: ("Foliage", "Foliage"),
             10: ("Foliage", "Foliage")}

    def test_the_category_filter_over_several_categories(self):
        filters = ("filter_steps",)
        # By tiles right per action: Generic alone (3 for 1) beats Dirt and Generic together (5
        # for 2, 5 deselected); then Dirt's two for two is not worth it: 1, 3 and 8 by hand, 4.
        a = self.review(steps=filters)
        self.assertEqual((a["filter_steps"], a["tiles_filter_steps"], a["by_hand"], a["total"]),
                         (1, 3, 3, 4))
        # By actions saved: Dirt and Generic together (saves 3), 8 by hand: 3, the fewest (all
        # three categories at once would take 1 + 4 deselected).
        a = self.review(steps=filters, saving=True)
        self.assertEqual((a["filter_steps"], a["tiles_filter_steps"], a["deselected"],
                          a["by_hand"], a["total"]), (1, 5, 1, 1, 3))


class RuleWorld(WorldFixture):
    """One rule's Dirt is all Stone: rule 8 gave 1, 3, 5 and 10, truly Stone, where rule 7's
    Dirt (2, 4) is right. Rule 12's Generic: 6 Stone, 7 Metal. Six wrong."""
    WORLD = {1: ("Dirt", "Stone", 8), 2: ("Dirt", "Dirt", 7), 3: ("Dirt", "Stone", 8),
             4: ("Dirt", "Dirt", 7), 5: ("Dirt", "Stone", 8), 6: ("Generic", "Stone", 12),
             7: ("Generic", "Metal", 12), 8: ("Foliage", "Foliage", 4),
             9: ("Foliage", "Foliage", 4), 10: ("Dirt", "Stone", 8)}

    def test_the_rule_filter_select_all_shown(self):
        self.assertEqual(self.surfaces[sid(1)]["rule"], 8)
        filters = ("filter_steps",)
        # Rule 8, all shown set to Stone: four right for one action; 6 and 7 by hand: 3.
        a = self.review(steps=filters)
        self.assertEqual((a["filter_steps"], a["filters_by_rule"], a["tiles_filter_steps"],
                          a["deselected"], a["by_hand"], a["total"]), (1, 1, 4, 0, 2, 3))
        # Without it: the category Dirt, 2 and 4 deselected: four for three; 6 and 7 by hand: 5.
        a = self.review(steps=filters, rule_filter=False)
        self.assertEqual((a["filter_steps"], a["filters_by_rule"], a["deselected"], a["by_hand"],
                          a["total"]), (1, 0, 2, 2, 5))


class BulkSteps(unittest.TestCase):
    def test_the_best_union_of_shown_groups(self):
        cells = [(1, 3), (3, 0), (2, 1)]
        self.assertEqual(evaluate.best_union(cells), (3, 0, [1]))
        self.assertEqual(evaluate.best_union(cells, saving=True), (5, 1, [1, 2]))
        self.assertEqual(evaluate.best_union([(4, 1), (3, 1)]), (7, 2, [0, 1]))
        self.assertIsNone(evaluate.best_union([(0, 2)]))

    def test_the_best_rule_and_category_filters(self):
        # Rule 7's Dirt are the ones to change, rule 8's Wood are free: neither filter alone
        # shows them without three to deselect; rule 7 and Dirt together do.
        cells = {(7, "Dirt"): (3, 0), (7, "Wood"): (0, 3), (8, "Dirt"): (0, 3), (8, "Wood"): (1, 0)}
        self.assertEqual(evaluate.best_filter(cells), (3, 0, {7}, {"Dirt"}))
        # The category filter alone: Dirt, three deselected.
        self.assertEqual(evaluate.best_filter(cells, by_rule=False), (3, 3, {7, 8}, {"Dirt"}))
        # By actions saved too: rule 8's Wood as well would need all four cells, six deselected.
        self.assertEqual(evaluate.best_filter(cells, saving=True)[:2], (3, 0))
        self.assertIsNone(evaluate.best_filter({(7, "Dirt"): (0, 2)}))

    def test_ranges_in_the_confidence_order_and_by_rule(self):
        # Six of the rules' Dirt, all suggested Stone; truly Stone and Dirt by turns in id order,
        # the Stone ones the most confident and decided by rule 8.
        surfaces = {n: {"category": "Dirt", "true": "Stone" if n % 2 else "Dirt",
                        "rule": 8 if n % 2 else 7, "doubt": 0.5, "suggested_category": "Stone",
                        "suggestion_confidence": 1.0 - n / 10 if n % 2 else n / 20}
                    for n in range(1, 7)}
        rank = {n: n for n in surfaces}

        def best(**options):
            step = evaluate.Reviewer(surfaces, None, rank, ("range_steps",), **options).best_step()
            return step[0], step[1], sorted(step[3]), step[5]
        # Most confident first (1, 3, 5, then 2, 4, 6): one range over the three.
        self.assertEqual(best(rule_filter=False), (3, 1, [1, 3, 5], ("confidence",)))
        # Without that sort, the rule filter on 8 puts them together in id order.
        self.assertEqual(best(confidence_sort=False), (3, 1, [1, 3, 5], ("rule",)))
        # With neither, every range has one to deselect between two of them: one tile per
        # action at best (1 to 5, 2 and 4 deselected; a tie to the larger gain).
        self.assertEqual(best(rule_filter=False, confidence_sort=False)[:3], (3, 3, [1, 3, 5]))

    def test_the_best_range(self):
        pattern = "GGDGGGDDG"
        gains = [int(c == "G") for c in pattern]
        deselects = [int(c == "D") for c in pattern]
        # Three for one beats five for two; counted two actions, five for three beats three
        # for two; by actions saved, five for two (3) beats three for one and six for four (2).
        self.assertEqual(evaluate.best_run(gains, deselects), (3, 0, 3, 5))
        self.assertEqual(evaluate.best_run(gains, deselects, cost=2), (5, 1, 0, 5))
        self.assertEqual(evaluate.best_run(gains, deselects, saving=True), (5, 1, 0, 5))
        self.assertIsNone(evaluate.best_run([0, 0], [1, 0]))


if __name__ == "__main__":
    unittest.main()
