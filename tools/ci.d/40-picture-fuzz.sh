#!/usr/bin/env bash
# libFuzzer runs of the picture loader's in-memory half and of path resolution, built
# with clang under AddressSanitizer + UndefinedBehaviorSanitizer, each for a bounded
# time from the committed seed corpus (which tools/fuzz.sh grows on longer runs).
# Any crash, leak or sanitizer report fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${QM_PICTURE_FUZZ_SECONDS:-60}
for target in picture_fuzz_decode picture_fuzz_path; do
  tools/fuzz.sh --no-merge "$target" "${seconds}s"
done
