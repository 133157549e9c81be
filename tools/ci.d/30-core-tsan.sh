#!/usr/bin/env bash
# The picture and framework suites under ThreadSanitizer: the loader and its
# threads, the effect's side of it (start, cancel, collect, close mid-load) in a
# real context, and the calls a host may make from another thread than its
# render thread (the tempo from an audio thread).
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=build-core-tsan
suites=(picture_tests picture_effect_tests qm_core_tests)

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_SANITIZE=thread >/dev/null
cmake --build "$dir" -j "${QM_TEST_JOBS:-2}" --target "${suites[@]}"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/picture/tsan.supp ${TSAN_OPTIONS:-}"
for suite in "${suites[@]}"; do
  if ! "$dir/$suite" --gtest_brief=1 >"$dir/$suite.log" 2>&1; then
    tail -n 80 "$dir/$suite.log"
    echo "core tsan: $suite FAILED (log: $dir/$suite.log)"
    exit 1
  fi
  echo "core tsan: $suite $(grep -E 'PASSED' "$dir/$suite.log" | tail -1)"
done
