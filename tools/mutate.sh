#!/usr/bin/env bash
# A small mutation run over engine/ and shell/, by hand (not part of tools/test.sh): each
# mutant changes one line, rebuilds the host tests in build/mutate and runs them. Prints
# every mutant tried and whether the tests killed it. Examples:
#   tools/mutate.sh                       # 20 mutants, seed 1 (about 15 s each on 2 cores)
#   tools/mutate.sh --count 60 --seed 7
#   tools/mutate.sh --list engine/tap.cpp # number the mutants of one file, try none
#   tools/mutate.sh --only 12 40
#   tools/mutate.sh --spec tools/mutants.txt  # named one-line changes
# Survivors and the reason each is harmless: tools/MUTATION-RESULTS.md.
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 tools/mutate.py "$@"
