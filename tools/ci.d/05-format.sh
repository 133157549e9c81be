#!/usr/bin/env bash
# Every tracked C++ file is as clang-format 14 leaves it (.clang-format at the root).
# The whole tree was formatted in one commit, so every file is checked: about a
# second, and no base commit is needed (a shallow clone works the same).
# To mend a file: clang-format-14 -i <file>
set -euo pipefail
cd "$(dirname "$0")/../.."
formatter=clang-format-14
command -v "$formatter" >/dev/null || { echo "format: $formatter not installed (tools/setup.sh)" >&2; exit 1; }

# clang-format 14 does not settle on the case labels built by the QM_TAIL macro in
# this file (each run splits one more line); it is checked again once that block
# sits between "// clang-format off" and "// clang-format on".
skip=" fx/face/cnn/kernels_impl.h "

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' all < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
else
  mapfile -d '' all < <(find bench effect fx host offline_host picture qivora-render tests tools -type f \
    \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print0)
fi
files=()
for f in "${all[@]}"; do
  [[ $skip == *" $f "* ]] || files+=("$f")
done

# One run over all files; its complaints name each file that would change.
if ! report=$("$formatter" --dry-run --Werror "${files[@]}" 2>&1); then
  echo "format: not as $formatter leaves them:" >&2
  grep -oE '^[^:]+:[0-9]+:[0-9]+: error' <<<"$report" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2
  echo "format: mend with $formatter -i <file>" >&2
  exit 1
fi
echo "format: ${#files[@]} C++ files as $formatter leaves them"
