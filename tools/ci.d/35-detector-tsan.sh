#!/usr/bin/env bash
# The detector's concurrent callers under ThreadSanitizer, on every kernel path
# the processor has (the others are skipped with a message). Shares the
# thread-sanitizer build tree of 30-core-tsan.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=build-core-tsan

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_SANITIZE=thread >/dev/null
cmake --build "$dir" -j "${QM_TEST_JOBS:-2}" --target detector_tests
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
log="$dir/detector_tests.log"
if ! "$dir/detector_tests" --gtest_brief=1 --gtest_filter='*Concurrent*:*ChangingSizes*' >"$log" 2>&1; then
  tail -n 80 "$log"
  echo "detector tsan: FAILED (log: $log)"
  exit 1
fi
for path in sse2 avx2 avx512; do
  if grep -q "^$path kernels: not supported" "$log"; then
    echo "detector tsan: $path kernels skipped, not supported by this processor"
  else
    echo "detector tsan: $path kernels checked"
  fi
done
echo "detector tsan: $(grep -E 'PASSED' "$log" | tail -1)"
