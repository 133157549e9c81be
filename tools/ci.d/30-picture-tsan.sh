#!/usr/bin/env bash
# The picture suites under ThreadSanitizer: the loader and its threads, and the
# effect's side (start, cancel, collect, close mid-load) in a real context.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=build-pic-tsan

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_SANITIZE=thread >/dev/null
cmake --build "$dir" -j "${QM_TEST_JOBS:-2}" --target picture_tests picture_effect_tests
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/picture/tsan.supp ${TSAN_OPTIONS:-}"
for suite in picture_tests picture_effect_tests; do
  if ! "$dir/$suite" --gtest_brief=1 >"$dir/$suite.log" 2>&1; then
    tail -n 80 "$dir/$suite.log"
    echo "picture tsan: $suite FAILED (log: $dir/$suite.log)"
    exit 1
  fi
  echo "picture tsan: $suite $(grep -E 'PASSED' "$dir/$suite.log" | tail -1)"
done
