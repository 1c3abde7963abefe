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
    """Stands in for random.Random: samples the given ids, shuffles nothing."""

    def __init__(self, chosen=()):
        self.chosen = [sid(n) for n in chosen]

    def sample(self, population, count):
        assert count == len(self.chosen)
        return list(self.chosen)

    def shuffle(self, items):
        pass


class TinyWorld(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="qv-evaluate-test-")
        d = self.folder.name
        self.portal = os.path.join(d, "portal.json")
        self.labels_path = os.path.join(d, "labels.tsv")
        self.db = os.path.join(d, "world.db")
        with open(self.portal, "w") as f:
            json.dump({"surfaces": [{"id": sid(n), "rule_category": r, "true": t,
                                     "stats": [n * 0.01 + k for k in range(10)]}
                                    for n, (r, t) in WORLD.items()]}, f)
        with open(self.labels_path, "w") as f:
            f.write("did\ttrue_category\ttexture_file\n")
            for n, (_, t) in WORLD.items():
                f.write(f"0x{sid(n):08X}\t{t}\ttextures/{n}.png\n")
        self.run_tool(self.db)
        # Surface 1's neighbours in rank order (written out of order), 6's, and 9's, one of
        # them a surface that is not labelled.
        db = sqlite3.connect(self.db)
        db.execute("CREATE TABLE similar (surface INTEGER, neighbour INTEGER, rank INTEGER, "
                   "distance REAL, PRIMARY KEY (surface, rank)) WITHOUT ROWID")
        for surface, neighbour, rank in [(1, 7, 3), (1, 2, 1), (1, 6, 2), (6, 1, 1), (9, 99, 1),
                                         (9, 10, 2)]:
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

    def review(self):
        """The simulated reviewer's actions, batches of two in id order."""
        return evaluate.simulate_review(self.world, self.labels, self.surfaces, self.similar,
                                        0.2, FixedDraws())

    def test_reviewer_actions(self):
        # Batches of two in id order. 1 and 2 by hand; the model suggests Stone for 3 to 6: 6
        # deselected, the rest accepted; 6 is then suggested Stone alone (not worth it); batches
        # 3 to 8 need nothing; 9 and 10 by hand. Retrained twice: after the first batch and
        # after the accepted group.
        # The similar table offers no step worth taking: 1 with 2, 6 and 7 would set two right
        # for two deselected; 9 with 10 one for one.
        a = self.review()
        self.assertEqual((a["by_hand"], a["accepts"], a["deselected"], a["accepted_tiles"],
                          a["similar_steps"]), (4, 1, 1, 3, 0))
        self.assertEqual(a["total"], 6)
        self.assertEqual(a["runs"], 2)

    def test_reviewer_actions_with_a_similar_step(self):
        # 1's similar surfaces are the other four wrong Stone ones: one step sets all five
        # right. Retrained, the model suggests Stone for 6 alone (wrong): not worth accepting.
        # 9 and 10 by hand.
        self.similar[sid(1)] = [sid(2), sid(3), sid(4), sid(5)]
        a = self.review()
        self.assertEqual((a["similar_steps"], a["similar_tiles"], a["by_hand"], a["accepts"],
                          a["deselected"]), (1, 5, 2, 0, 0))
        self.assertEqual(a["total"], 3)
        self.assertEqual(a["runs"], 1)
        # Where the step would also change 6 (a right Dirt) and 7 (a right Foliage), both are
        # deselected: 1 + 2 actions for five tiles.
        self.similar[sid(1)] = [sid(2), sid(6), sid(3), sid(7), sid(4), sid(5)]
        a = self.review()
        self.assertEqual((a["similar_steps"], a["deselected"], a["by_hand"]), (1, 2, 2))
        self.assertEqual(a["total"], 5)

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


if __name__ == "__main__":
    unittest.main()
