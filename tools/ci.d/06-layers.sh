#!/usr/bin/env bash
# The plug-in's folders are layers, each including only from those below it:
#   fx (framework, faces)  <  picture  <  effect  <  host (the FFGL interface)
# The host layer is the top: it makes the effect and speaks the standard for
# it, so nothing under it reaches up into host/, and the framework and the
# picture never include the effect. Tests, benchmarks and the tools may
# include any layer.
set -euo pipefail
cd "$(dirname "$0")/../.."

# folder: the folders it may not include from
rules=(
  "fx:picture effect host"
  "picture:effect host"
  "effect:host"
)

list() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -- "$1/*.h" "$1/*.cpp" "$1/*.c" "$1/*.hpp"
  else
    find "$1" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.hpp' \)
  fi
}

found=0
for rule in "${rules[@]}"; do
  folder=${rule%%:*}
  for above in ${rule#*:}; do
    if hits=$(list "$folder" | xargs -r grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]$above/" 2>/dev/null); then
      echo "layers: $folder/ includes from $above/, a layer above it:" >&2
      sed 's/^/  /' <<<"$hits" >&2
      found=1
    fi
  done
done
((found == 0)) || exit 1
echo "layers: fx/, picture/ and effect/ include nothing from the layers above them"
