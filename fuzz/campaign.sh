#!/bin/sh
# A long fuzzing campaign: each target in turn, one process at a time, until it has run RUNS
# executions or SECONDS seconds, whichever comes first; one table row per target (for
# docs/fuzzing-campaign.md) appended to TABLE as soon as the target is done, so that a campaign
# cut short is still reported. Corpora and findings are run-fuzzer.sh's (build/fuzz/fuzz/work).
#
#   fuzz/campaign.sh <fuzz build dir> <runs> <seconds> <table file> <target>...
#
# FUZZ_OPTIONS, when set, is passed on to libFuzzer after the project's limits (a longer
# -timeout on a machine so busy that one-second timeouts do not reproduce, for example).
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
  rm -f "$work"/log.*
  start=$(date +%s)
  # shellcheck disable=SC2086  # FUZZ_OPTIONS is a list of options
  if sh "$(dirname "$0")/run-fuzzer.sh" "$build/fuzz/fuzz_$name" "$build/fuzz/seeds/$name" "$work" \
       -seconds="$seconds" -runs="$runs" ${FUZZ_OPTIONS:-} >"$work.summary" 2>&1; then
    result="no findings"
  else
    result="FINDING (see $work/artifacts)"
    status=1
  fi
  elapsed=$(($(date +%s) - start))
  # Summed over the run's segments (a run cut short by a finding prints no summary line).
  executions=$(cat "$work"/log.[0-9] "$work"/log.[0-9][0-9] 2>/dev/null |
               sed -n 's/^stat::number_of_executed_units: *//p' | awk '{ n += $1 } END { print n + 0 }')
  last=$(ls "$work"/log.[0-9] "$work"/log.[0-9][0-9] 2>/dev/null | sort -t. -k2 -n | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$last" 2>/dev/null | tail -n 1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$last" 2>/dev/null | tail -n 1 | cut -d' ' -f2)
  corpus=$(($(ls "$work/corpus" | wc -l) + $(ls "$build/fuzz/seeds/$name" | wc -l)))
  rate=$((executions / (elapsed > 0 ? elapsed : 1)))
  printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$name" "$executions" "$elapsed" "$rate" \
    "${cov:-?}" "${ft:-?}" "$corpus" "$result" >>"$table"
  tail -n 1 "$table"
done
exit $status
