#!/usr/bin/env bash
# The face tracker's threads under ThreadSanitizer: the hand-off to the worker,
# stopping while a pass runs, instances taking turns in the detector, and
# instances coming and going through the host interface in a real context.
# Shares the thread-sanitizer build tree of the other TSan steps, so only the
# tracker's tests are compiled here.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=build-core-tsan

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_SANITIZE=thread >/dev/null
cmake --build "$dir" -j "${QM_TEST_JOBS:-2}" --target face_tests
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/picture/tsan.supp ${TSAN_OPTIONS:-}"
if ! "$dir/face_tests" --gtest_brief=1 \
    --gtest_filter='Worker.*:Tracker.*:FaceHost.FiftyInstancesComeAndGo:FaceHost.FirstResults*' \
    >"$dir/face_tests.log" 2>&1; then
  tail -n 80 "$dir/face_tests.log"
  echo "tracker tsan: FAILED (log: $dir/face_tests.log)"
  exit 1
fi
echo "tracker tsan: $(grep -E 'PASSED' "$dir/face_tests.log" | tail -1)"
