#!/usr/bin/env bash
# Nothing tracked reads outside the clone: a user's checkout has nothing beside
# it, so the tests' photos come from tools/fetch_photos.sh and their annotations
# from tests/data/. Looks for the folder that team machines keep beside the
# checkout, for absolute paths of those machines, and for paths that climb out
# of the source tree (CMake's source dir and "..", a script's "cd ..").
set -euo pipefail
cd "$(dirname "$0")/../.."
# The patterns are split so that this file does not match itself.
dots='\.\.'
patterns=(
  "$dots/shared"
  "shared/face[s]"
  "/work/(main|shared)"
  "(CMAKE_SOURCE_DIR|CMAKE_CURRENT_SOURCE_DIR|PROJECT_SOURCE_DIR|_qm_root)\}/$dots"
  "cd $dots( |&|;|\$|\))"
  "dirname \"\\\$0\"\)/$dots/$dots/$dots"
)
found=0
for p in "${patterns[@]}"; do
  if hits=$(git ls-files -z -- ':!.ci/' | xargs -0 grep -nIE -- "$p" 2>/dev/null); then
    echo "inside the clone: tracked files reach outside it ($p):" >&2
    sed 's/^/  /' <<<"$hits" >&2
    found=1
  fi
done
((found == 0)) || exit 1
echo "inside the clone: no tracked file outside .ci/ reads beside or above the checkout"
