#!/usr/bin/env bash
# libFuzzer runs of the picture loader's in-memory half and of path resolution, built
# with clang under AddressSanitizer + UndefinedBehaviorSanitizer, each for a bounded
# time. Any crash, leak or sanitizer report fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=build-pic-fuzz
seconds=${QM_PICTURE_FUZZ_SECONDS:-60}

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQM_FUZZ=ON -DQM_TESTS=OFF -DQM_SANITIZE=address,undefined >/dev/null
cmake --build "$dir" -j "${QM_TEST_JOBS:-2}" --target picture_fuzz_decode picture_fuzz_path

run() { # fuzzer seed-dir [options]
  local name=$1 seeds=$2; shift 2
  local corpus="$dir/corpus-$name"
  mkdir -p "$corpus"
  cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  if ! "$dir/fuzz/$name" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=3072 \
      -artifact_prefix="$dir/crash-$name-" "$@" "$corpus" >"$dir/$name.log" 2>&1; then
    tail -n 60 "$dir/$name.log"
    echo "picture fuzz: $name FAILED (log: $dir/$name.log)"
    exit 1
  fi
  echo "picture fuzz: $name ok, $(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$dir/$name.log" | grep -Eo '[0-9]+$') runs in ${seconds} s"
}

run picture_fuzz_decode tests/fuzz/picture_decode_corpus -dict=tests/fuzz/picture.dict -max_len=65536
run picture_fuzz_path tests/fuzz/picture_path_corpus -dict=tests/fuzz/picture.dict -max_len=4096
