#!/usr/bin/env bash
# Renders the effect's reference pictures again and stores them in
# tests/effect/golden, after a change of the look that is meant. Look at
# `git diff --stat tests/effect/golden` and the pictures before committing.
#   bash tools/update_goldens.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
cmake -S . -B "$dir" -G Ninja >/dev/null
cmake --build "$dir" -j 2 --target effect_golden_tests
QM_UPDATE_GOLDENS=1 "$dir"/effect_golden_tests
