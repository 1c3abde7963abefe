#!/bin/sh
# The report's browser test on real databases: the sample world, and a copy whose portal
# archive has a few bytes of texture data changed, each audited by quorvane-world; their
# comparison's report written by quorvane-diff, the expectations read from the databases.
#   write_world_report.sh SAMPLE WORLD DIFF EXPECT OUT_DIR
set -eu
sample=$1 world=$2 diff=$3 expect=$4 out=$5
rm -rf "$out"
mkdir -p "$out"
"$sample" --out-dir "$out/old" > /dev/null
cp -r "$out/old" "$out/new"
# Bytes inside texture data of the sample's portal archive: they change pixels of three
# surfaces and nothing else (the comparison below must find changed pixels).
/usr/bin/python3 - "$out/new/client_portal.dat" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
for fraction in (0.35, 0.5, 0.62, 0.8):
    data[int(len(data) * fraction)] ^= 0x5A
open(path, "wb").write(data)
PY
for side in old new; do
  "$world" --portal-dat "$out/$side/client_portal.dat" --cell-dat "$out/$side/client_cell_1.dat" \
    --db "$out/$side.db" --quiet 2> /dev/null
done
status=0
"$diff" "$out/old.db" "$out/new.db" --report "$out/report" --fail-on surface.pixels --quiet || status=$?
if [ "$status" -ne 3 ]; then
  echo "quorvane-diff found no changed pixels (exit status $status)" >&2
  exit 1
fi
"$expect" "$out/old.db" "$out/new.db" "$out/expect.json"
