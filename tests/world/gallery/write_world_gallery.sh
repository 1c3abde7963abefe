#!/bin/sh
# The browser test's world: the sample world written by the writer library, audited by
# quorvane-world with a gallery, and the expectations read back from its database.
#   write_world_gallery.sh SAMPLE WORLD EXPECT OUT_DIR
set -eu
sample=$1 world=$2 expect=$3 out=$4
rm -rf "$out"
mkdir -p "$out"
"$sample" --out-dir "$out/sample" > /dev/null
"$world" --portal-dat "$out/sample/client_portal.dat" --cell-dat "$out/sample/client_cell_1.dat" \
  --db "$out/world.db" --gallery "$out/gallery" --quiet 2> /dev/null
"$expect" "$out/world.db" "$out/expect.json"
