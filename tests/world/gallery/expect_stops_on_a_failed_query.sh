#!/bin/sh
# qv-world-gallery-expect PROGRAM DIR: the expectations of a world's gallery are not written
# from a database whose query fails part way (a page held to a partial list would pass).
set -u
prog=$1
dir=$2
rm -rf "$dir" && mkdir -p "$dir" || exit 1
/usr/bin/python3 - "$dir/broken.db" <<'PY' || exit 1
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
# The second surface's category overflows when the query reaches it.
db.executescript("""
CREATE TABLE landblock (key INTEGER);
CREATE TABLE landblock_surface (landblock INTEGER, surface INTEGER);
CREATE TABLE ids (id INTEGER);
INSERT INTO ids VALUES (1), (2);
CREATE VIEW surface AS SELECT id, '0x08000001' AS did,
  iif(id = 2, abs(-9223372036854775808), 'Tile') AS category, 1 AS surface_type,
  0.5 AS mean_r, 0.5 AS mean_g, 0.5 AS mean_b, 0.0 AS std_r, 0.0 AS std_g, 0.0 AS std_b,
  0.5 AS luminance, 0.0 AS variance, 0.0 AS dominant_hue, 0.0 AS saturation,
  1 AS width, 1 AS height, 1 AS solid, 12 AS rule, NULL AS failed_step, NULL AS failure FROM ids;
""")
db.close()
PY
"$prog" "$dir/broken.db" "$dir/expect.json" 2>"$dir/err.txt"
status=$?
if [ "$status" -ne 1 ]; then
  echo "exit status $status, expected 1"; exit 1
fi
if [ -s "$dir/expect.json" ]; then
  echo "expectations written from a failed query"; exit 1
fi
grep -q "integer overflow" "$dir/err.txt" || { echo "no SQLite message:"; cat "$dir/err.txt"; exit 1; }
echo ok
