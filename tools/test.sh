#!/usr/bin/env bash
# Builds from scratch and runs every test: the plain build, the suite again under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the extra steps in tools/ci.d
# (thread sanitizer, fuzzers, Windows cross-build, packages) in name order. About
# 46 CPU-minutes: at least 25 minutes on two idle cores, much longer on a busy
# machine; each step prints one line as it starts and one as it ends.
#   bash tools/test.sh           every step
#   bash tools/test.sh --quick   the plain build and its suite only (a few minutes)
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: bash tools/test.sh [--quick]" >&2; exit 2 ;;
esac
jobs=$(nproc)
export QM_TEST_JOBS=$jobs
summary=()
started_all=$SECONDS

clock() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
# step NAME COMMAND...: one line as it starts, one with its time as it ends.
step() {
  local name=$1 t0=$SECONDS; shift
  echo "== [$(clock $((SECONDS - started_all)))] $name: started"
  if ! "$@"; then
    echo "== $name: FAILED after $(clock $((SECONDS - t0)))" >&2
    exit 1
  fi
  echo "== $name: ok in $(clock $((SECONDS - t0)))"
}

# (set -e does not reach into a function called as a condition: each command checks.)
suite() { # name build-dir cmake-args...
  local name=$1 dir=$2; shift 2
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null || return 1
  cmake --build "$dir" -j "$jobs" || return 1
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 900) | tee "$dir/ctest.log" || return 1
  summary+=("$name: $(grep -E 'tests passed' "$dir/ctest.log" | tail -1)")
}

logs=(build/ctest.log)
step "plain build and suite" suite plain build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if ((quick == 0)); then
  step "asan+ubsan build and suite" suite asan+ubsan build-asan -DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=address,undefined
  logs+=(build-asan/ctest.log)
  for s in tools/ci.d/*.sh; do
    [ -e "$s" ] || continue
    step "$(basename "$s" .sh)" bash "$s"
    summary+=("$(basename "$s" .sh): ok")
  done
fi

echo "== summary"
printf '%s\n' "${summary[@]}"
((quick == 0)) || echo "quick run: left out the sanitizer build, thread sanitizer, fuzzers and the Windows steps"
# One closing line over the suites (every step above stopped the script on failure).
total=0; failed=0
for log in "${logs[@]}"; do
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  total=$((total + $(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")))
  failed=$((failed + $(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")))
done
echo "ctest: $((total - failed)) passed, $failed failed in $(clock $((SECONDS - started_all)))"
