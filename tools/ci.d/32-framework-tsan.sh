#!/usr/bin/env bash
# The framework's suites under ThreadSanitizer, for the calls a host may make from
# another thread than its render thread (the tempo from an audio thread). Shares
# the thread-sanitizer build tree of 30-picture-tsan (same configuration), so only
# what that step has not built is compiled here.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=build-pic-tsan

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_SANITIZE=thread >/dev/null
cmake --build "$dir" -j "${QM_TEST_JOBS:-2}" --target qm_core_tests
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/picture/tsan.supp ${TSAN_OPTIONS:-}"
if ! "$dir/qm_core_tests" --gtest_brief=1 >"$dir/qm_core_tests.log" 2>&1; then
  tail -n 80 "$dir/qm_core_tests.log"
  echo "framework tsan: FAILED (log: $dir/qm_core_tests.log)"
  exit 1
fi
echo "framework tsan: qm_core_tests $(grep -E 'PASSED' "$dir/qm_core_tests.log" | tail -1)"
