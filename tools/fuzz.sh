#!/usr/bin/env bash
# Runs one libFuzzer target (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# from its seed corpus for as long as asked, then merges what the run learned back
# into the seed corpus, so the next run (and every CI run) starts from there.
#
#   tools/fuzz.sh [--no-merge] TARGET [DURATION]
#
#   TARGET     a fuzz target of the QM_FUZZ build, e.g. picture_fuzz_decode
#   DURATION   90s, 20m, 1h or a number of minutes; 10 minutes when left out
#   --no-merge leave the seed corpus alone (CI)
#
# Seeds live in tests/fuzz/<name>_corpus (picture_fuzz_decode: picture_decode_corpus),
# extra libFuzzer flags in tests/fuzz/TARGET.options, one a line. Named seeds (made
# by hand or regress-* findings) are always kept; the files a merge adds carry
# libFuzzer's content-hash names and are replaced by each merge with the smallest
# set of files up to QM_FUZZ_SEED_CAP bytes (default 4096) that keeps the coverage
# of the old seeds and the run together. A crash, leak, timeout or sanitizer report
# stops with the input saved under the build folder and nothing merged.
# One run at a time per build folder (QM_FUZZ_BUILD_DIR names another); long runs
# belong under `nice -n 10` on a shared machine.
set -euo pipefail
cd "$(dirname "$0")/.."

merge=1
if [ "${1:-}" = "--no-merge" ]; then
  merge=0
  shift
fi
target=${1:?usage: tools/fuzz.sh [--no-merge] TARGET [DURATION]}
duration=${2:-10m}
if [[ ! "$duration" =~ ^([0-9]+)([smh]?)$ ]] || ((10#${BASH_REMATCH[1]} == 0)); then
  echo "fuzz: bad duration '$duration' (90s, 20m, 1h or minutes)" >&2
  exit 2
fi
case ${BASH_REMATCH[2]} in
  s) seconds=$((10#${BASH_REMATCH[1]})) ;;
  h) seconds=$((10#${BASH_REMATCH[1]} * 3600)) ;;
  *) seconds=$((10#${BASH_REMATCH[1]} * 60)) ;;
esac

dir=${QM_FUZZ_BUILD_DIR:-build-fuzz}
cap=${QM_FUZZ_SEED_CAP:-4096}
seeds="tests/fuzz/${target/_fuzz_/_}_corpus"
[ -d "$seeds" ] || { echo "fuzz: no seed corpus $seeds for $target" >&2; exit 2; }
options=()
if [ -f "tests/fuzz/$target.options" ]; then
  mapfile -t options < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "tests/fuzz/$target.options")
fi

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQM_FUZZ=ON -DQM_TESTS=OFF -DQM_SANITIZE=address,undefined >/dev/null
cmake --build "$dir" -j "${QM_TEST_JOBS:-2}" --target "$target" >/dev/null
fuzzer="$dir/fuzz/$target"

# New inputs go to a fresh folder; the seeds are read in place.
work="$dir/corpus-$target"
log="$dir/$target.log"
rm -rf "$work" && mkdir -p "$work"
seed_count() { find "$seeds" -maxdepth 1 -type f | wc -l; }
echo "fuzz: $target for ${seconds} s from $(seed_count) seeds"
if ! "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=3072 -timeout=60 \
    -artifact_prefix="$dir/crash-$target-" "${options[@]}" "$work" "$seeds" >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "fuzz: $target FAILED: $(grep -Eo "Test unit written to [^ ]+" "$log" | tail -1) (log: $log)"
  exit 1
fi
final() { grep -Eo "stat::$1: *[0-9]+" "$log" | grep -Eo '[0-9]+$'; }
figures() { grep -E "$1" "$log" | tail -1 | grep -Eo 'cov: [0-9]+ ft: [0-9]+' || echo "cov: ? ft: ?"; }
echo "fuzz: $target ok, $(final number_of_executed_units) runs in $seconds s ($(final average_exec_per_sec)/s)," \
  "$(figures 'INITED') at start, $(figures '^#[0-9]+') at end, $(find "$work" -type f | wc -l) new inputs"
((merge)) || exit 0

# Merge: named seeds first, then the smallest inputs that add coverage to them.
stage="$dir/merge-$target"
rm -rf "$stage" && mkdir -p "$stage/keep" "$stage/candidates"
hashed=(-maxdepth 1 -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}')
find "$seeds" -maxdepth 1 -type f -regextype posix-extended ! -regex '.*/[0-9a-f]{40}' -exec cp -t "$stage/keep" {} +
find "$seeds" "$work" "${hashed[@]}" -size -$((cap + 1))c -exec cp -t "$stage/candidates" {} +
"$fuzzer" -merge=1 -rss_limit_mb=3072 -timeout=60 "${options[@]}" "$stage/keep" "$stage/candidates" \
  >"$dir/$target.merge.log" 2>&1 || { tail -n 30 "$dir/$target.merge.log"; echo "fuzz: merge FAILED"; exit 1; }
before=$(seed_count)
find "$seeds" "${hashed[@]}" -delete
find "$stage/keep" "${hashed[@]}" -exec cp -t "$seeds" {} +
bytes=$(find "$seeds" -maxdepth 1 -type f -printf '%s\n' | awk '{s += $1} END {print s}')
echo "fuzz: merged into $seeds: $before -> $(seed_count) files, $bytes bytes;" \
  "$(grep -Eo 'MERGE-OUTER: [0-9]+ new files with [0-9]+ new features added; [0-9]+ new coverage edges' \
    "$dir/$target.merge.log" | sed 's/MERGE-OUTER: //')"
rm -rf "$stage" "$work"
