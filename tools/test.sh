#!/usr/bin/env bash
# Builds from scratch and runs every test: the plain build, the suite again under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the extra steps in tools/ci.d
# (thread sanitizer, fuzzers, Windows cross-build) in name order.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
export QM_TEST_JOBS=$jobs
summary=()

run_suite() { # name build-dir cmake-args...
  local name=$1 dir=$2; shift 2
  echo "== $name: configure and build ($dir)"
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== $name: ctest"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 900) | tee "$dir/ctest.log"
  summary+=("$name: $(grep -E 'tests passed' "$dir/ctest.log" | tail -1)")
}

run_suite plain build -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_suite asan+ubsan build-asan -DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=address,undefined

for step in tools/ci.d/*.sh; do
  [ -e "$step" ] || continue
  echo "== $(basename "$step")"
  bash "$step"
  summary+=("$(basename "$step" .sh): ok")
done

echo "== summary"
printf '%s\n' "${summary[@]}"
# One closing line over both suites (every step above stopped the script on failure).
total=0; failed=0
for log in build/ctest.log build-asan/ctest.log; do
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  total=$((total + $(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")))
  failed=$((failed + $(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")))
done
echo "ctest: $((total - failed)) passed, $failed failed"
