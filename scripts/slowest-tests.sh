#!/usr/bin/env bash
# Lists the slowest tests of a ctest run from its console output, slowest first.
#   scripts/slowest-tests.sh CTEST_OUTPUT [COUNT, default 10]
# Reads the per-test lines ("  3/150 Test   #3: name ....   Passed    1.23 sec"), failures too.
set -euo pipefail
log=$1
count=${2:-10}

echo "Slowest $count tests:"
sed -nE 's/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: ([^ ]+) .* ([0-9]+\.[0-9]+) sec$/\2 \1/p' "$log" \
  | sort -rn | head -n "$count" | awk '{ printf "  %8.2f s  %s\n", $1, $2 }'
