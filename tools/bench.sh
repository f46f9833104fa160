#!/usr/bin/env bash
# Runs every benchmark program of a build (bench.sh BUILD/bench), each
# program's own report as it goes, then one table of all their figures.
set -u
dir=$1
table=$(mktemp)
trap 'rm -f "$table"' EXIT
export BENCH_FIGURES=$table
# What a user would run the pass with instead, for the rows beside it; a
# row reads "not measured" where it cannot be installed.
bash "$(dirname "$0")/install-deps.sh" bench || echo "anacron not installed: its row is not measured" >&2
status=0
for program in "$dir"/*_bench; do
  echo "== $(basename "$program")"
  "$program" || { echo "$(basename "$program") failed" >&2; status=1; }
done
echo
echo "| Figure | Value | Measured against | Ratio | Goal | Met |"
echo "| --- | --- | --- | --- | --- | --- |"
cat "$table"
exit $status
