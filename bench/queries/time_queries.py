#!/usr/bin/env python3
"""Times the README's questions and the natural joins of a world database, each on its own.

    time_queries.py DB [DB ...] [--timeout SECONDS]

Runs every query with the sqlite3 shell (a fresh process each, so no query warms another's
cache beyond the operating system's) and prints one Markdown table: the query, its rows, and
its time on each database. Queries name a few ids; they are taken from the first database (the
most used surface, a setup, a cell) so that the same questions are asked of every world. A
query that runs past the timeout is reported as such.
"""

import argparse
import subprocess
import time


def scalar(db, sql):
    return subprocess.run(["sqlite3", db, sql], capture_output=True, text=True, check=True).stdout.strip()


def queries(db):
    did = scalar(db, "SELECT did FROM surface ORDER BY landblocks DESC, id LIMIT 1")
    sid = int(did, 16)
    setup = scalar(db, "SELECT min(user) FROM user_surface WHERE user_kind = 'setup'")
    cell = scalar(db, "SELECT min(user) FROM user_surface WHERE user_kind = 'cell'")
    key = scalar(db, "SELECT key FROM landblock ORDER BY surfaces DESC, key LIMIT 1")
    return [
        ("README: the landblocks of a surface", f"SELECT hex FROM surface_landblock WHERE did = '{did}'"),
        ("README: the Lava surfaces' numbers", "SELECT did, round(mean_r,3), round(mean_g,3), round(mean_b,3), "
         "round(luminance,3), round(variance,4), width, height FROM surface WHERE category = 'Lava' ORDER BY id"),
        ("README: the failed surfaces", "SELECT did, failed_step, failure FROM surface WHERE category IS NULL ORDER BY id"),
        ("README: one landblock's histogram", f"SELECT category, surfaces FROM landblock_category WHERE landblock = {key} ORDER BY category"),
        ("README: what a surface is made of", "SELECT did, printf('0x%08X', texture), format, texture_width, texture_height, "
         "texture_bytes, printf('0x%08X', palette) FROM surface WHERE format = 'P8' ORDER BY id"),
        ("README: identical pictures", "SELECT surfaces, dids FROM same_pixels LIMIT 10"),
        ("README: unreached surfaces", "SELECT did FROM unreached_surface ORDER BY id"),
        ("README: the material map", "SELECT did, category, rule_category, corrected, note FROM surface "
         "WHERE category IS NOT NULL ORDER BY id"),
        ("README: what discovery could not read", "SELECT printf('0x%04X', landblock), record_hex, reason, asked_by "
         "FROM problem ORDER BY landblock, record"),
        ("README: what brings a surface in", f"SELECT user_kind, user_hex FROM surface_user WHERE did = '{did}'"),
        ("README: what a setup brings in", f"SELECT did FROM user_surface WHERE user = {setup} AND user_kind = 'setup'"),
        ("README: each category's uses across the world", "SELECT s.category, count(*) FROM landblock_uses u "
         "JOIN surface s ON s.id = u.surface GROUP BY s.category"),
        ("README: each category's uses, from the surfaces' counts", "SELECT category, sum(landblocks) FROM surface "
         "GROUP BY category HAVING sum(landblocks) > 0"),
        ("join: each category's uses, through the view", "SELECT s.category, count(*) FROM landblock_surface ls "
         "JOIN surface s ON s.id = ls.surface GROUP BY s.category"),
        ("README: the landblocks that use Lava", "SELECT DISTINCT ls.hex FROM landblock_surface ls "
         "JOIN surface s ON s.id = ls.surface WHERE s.category = 'Lava' ORDER BY ls.landblock"),
        ("join: how often Lava is used", "SELECT count(*) FROM landblock_surface ls JOIN surface s ON s.id = ls.surface "
         "WHERE s.category = 'Lava'"),
        ("join: one landblock's pixels", f"SELECT sum(s.width * s.height) FROM landblock_surface ls "
         f"JOIN surface s ON s.id = ls.surface WHERE ls.landblock = {key} AND s.category IS NOT NULL"),
        ("every landblock's pixels, as the run counted them", "SELECT key, pixels FROM landblock"),
        ("join: every landblock's pixels", "SELECT ls.landblock, sum(s.width * s.height) FROM landblock_surface ls "
         "JOIN surface s ON s.id = ls.surface WHERE s.category IS NOT NULL GROUP BY ls.landblock"),
        ("join: the surfaces of a landblock with their categories", f"SELECT s.did, s.category FROM landblock_surface ls "
         f"JOIN surface s ON s.id = ls.surface WHERE ls.landblock = {key}"),
        ("join: the landblocks of a category, with their histograms", "SELECT landblock, surfaces FROM landblock_category "
         "WHERE category = 'Lava'"),
        ("filter against the key: the landblocks of a surface by id", f"SELECT landblock FROM landblock_surface WHERE surface = {sid}"),
        ("join: the surfaces of a cell", f"SELECT u.did, s.category FROM user_surface u JOIN surface s ON s.id = u.surface "
         f"WHERE u.user = {cell}"),
        ("join: the users of the Lava surfaces", "SELECT count(*) FROM surface_user u JOIN surface s ON s.id = u.surface "
         "WHERE s.category = 'Lava'"),
        ("join: the users of a surface", f"SELECT user_kind, count(*) FROM surface_user WHERE did = '{did}' GROUP BY user_kind"),
        ("join: the cells that bring in Lava, per landblock", "SELECT u.user >> 16, count(*) FROM surface_user u "
         "JOIN surface s ON s.id = u.surface WHERE s.category = 'Lava' AND u.user_kind = 'cell' GROUP BY 1"),
    ]


def run(db, sql, timeout):
    start = time.monotonic()
    try:
        out = subprocess.run(["sqlite3", db, sql], capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, f"> {timeout:.0f} s"
    if out.returncode != 0:  # a table the database's layout lacks
        return None, "n/a: " + out.stderr.strip().splitlines()[-1].replace("Error: in prepare, ", "")
    return out.stdout.count("\n"), f"{time.monotonic() - start:.3f} s"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("dbs", nargs="+")
    p.add_argument("--timeout", type=float, default=60)
    a = p.parse_args()
    print("| question | query | rows | " + " | ".join(a.dbs) + " |")
    print("|---|---|---|" + "---|" * len(a.dbs))
    for title, sql in queries(a.dbs[0]):
        cells, rows = [], None
        for db in a.dbs:
            n, t = run(db, sql, a.timeout)
            rows = n if rows is None else rows
            cells.append(t)
        print(f"| {title} | `{sql}` | {rows if rows is not None else '—'} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
