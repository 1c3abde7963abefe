#!/bin/sh
# A long fuzzing campaign: each target in turn, one process at a time, until it has run RUNS
# executions or SECONDS seconds, whichever comes first; one table row per target (for
# docs/fuzzing-campaign.md) appended to TABLE as soon as the target is done, so that a campaign
# cut short is still reported. Corpora and findings are run-fuzzer.sh's (build/fuzz/fuzz/work).
#
#   fuzz/campaign.sh <fuzz build dir> <runs> <seconds> <table file> <target>...
#
# Columns: target, executions, wall seconds, executions per second, coverage (libFuzzer's
# cov: and ft: at the end), corpus size (new inputs + seeds), result.
set -u
if [ $# -lt 5 ]; then
  echo "usage: $0 <fuzz build dir> <runs> <seconds> <table file> <target>..." >&2
  exit 2
fi
build=$1
runs=$2
seconds=$3
table=$4
shift 4
status=0
mkdir -p "$build/fuzz/work"
for name in "$@"; do
  work=$build/fuzz/work/$name
  start=$(date +%s)
  if sh "$(dirname "$0")/run-fuzzer.sh" "$build/fuzz/fuzz_$name" "$build/fuzz/seeds/$name" "$work" \
       -seconds="$seconds" -runs="$runs" >"$work.summary" 2>&1; then
    result="no findings"
  else
    result="FINDING (see $work/artifacts)"
    status=1
  fi
  elapsed=$(($(date +%s) - start))
  executions=$(sed -n 's/.*: \([0-9]*\) executions in .*/\1/p' "$work.summary" | tail -n 1)
  executions=${executions:-0}
  last=$(ls "$work"/log.* 2>/dev/null | sort -t. -k2 -n | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$last" 2>/dev/null | tail -n 1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$last" 2>/dev/null | tail -n 1 | cut -d' ' -f2)
  corpus=$(($(ls "$work/corpus" | wc -l) + $(ls "$build/fuzz/seeds/$name" | wc -l)))
  rate=$((executions / (elapsed > 0 ? elapsed : 1)))
  printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$name" "$executions" "$elapsed" "$rate" \
    "${cov:-?}" "${ft:-?}" "$corpus" "$result" >>"$table"
  tail -n 1 "$table"
done
exit $status
