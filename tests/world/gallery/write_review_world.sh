#!/bin/sh
# The small world's gallery for the browser checks of what the review shows (rules, chains,
# twins, unreadable records): written by quorvane-world, the expectations read back from its
# database.
#   write_review_world.sh REVIEW_WORLDS WORLD EXPECT OUT_DIR
set -eu
worlds=$1 world=$2 expect=$3 out=$4
rm -rf "$out"
mkdir -p "$out"
"$worlds" "$out/worlds"
"$world" --portal-dat "$out/worlds/v1/portal.dat" --cell-dat "$out/worlds/v1/cell.dat" \
  --db "$out/world.db" --gallery "$out/gallery" --quiet 2> /dev/null
"$expect" "$out/world.db" "$out/expect.json"
