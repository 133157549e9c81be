#!/usr/bin/env bash
# The detector's concurrent callers under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=build-det-tsan

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_SANITIZE=thread >/dev/null
cmake --build "$dir" -j "${QM_TEST_JOBS:-2}" --target detector_tests
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
if ! "$dir/detector_tests" --gtest_brief=1 --gtest_filter='*Concurrent*:*ChangingSizes*' \
    >"$dir/detector_tests.log" 2>&1; then
  tail -n 80 "$dir/detector_tests.log"
  echo "detector tsan: FAILED (log: $dir/detector_tests.log)"
  exit 1
fi
echo "detector tsan: $(grep -E 'PASSED' "$dir/detector_tests.log" | tail -1)"
