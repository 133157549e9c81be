#!/usr/bin/env bash
# The picture tests, loading threads included, under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=build-pic-tsan

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_SANITIZE=thread >/dev/null
cmake --build "$dir" -j "${QM_TEST_JOBS:-2}" --target picture_tests
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
if ! "$dir/picture_tests" --gtest_brief=1 >"$dir/picture_tests.log" 2>&1; then
  tail -n 80 "$dir/picture_tests.log"
  echo "picture tsan: FAILED (log: $dir/picture_tests.log)"
  exit 1
fi
echo "picture tsan: $(grep -E 'PASSED' "$dir/picture_tests.log" | tail -1)"
