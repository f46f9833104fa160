#!/usr/bin/env bash
# Runs one fuzz target for a bounded time: run-fuzz.sh SECONDS TARGET.
# New inputs go to build-fuzz/corpus/NAME; the seeds kept in the tree
# (tests/fuzz/seeds/NAME, the regression cases) are read, never written.
# Prints one line; on a finding, the end of the fuzzer's log too.
set -u
seconds=$1 target=$2
name=$(basename "$target")
# Absolute, since a target may work in a directory of its own.
out=$(cd "$(dirname "$target")/../.." && pwd)
corpus="$out/corpus/$name"
seeds="$(cd "$(dirname "$0")/.." && pwd)/tests/fuzz/seeds/$name"
log="$out/$name.log"
mkdir -p "$corpus"
dirs=("$corpus")
[ -d "$seeds" ] && dirs+=("$seeds")
if "$target" -max_len=4096 -max_total_time="$seconds" -artifact_prefix="$out/" "${dirs[@]}" >"$log" 2>&1; then
  echo "$name: $(grep -o 'Done [0-9]* runs' "$log" | tail -1), nothing found"
else
  echo "$name: FOUND A FAULT (log: $log)"
  tail -40 "$log"
  exit 1
fi
