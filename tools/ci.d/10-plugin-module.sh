#!/usr/bin/env bash
# The Linux module exports exactly the two entry points and links no GL library.
set -euo pipefail
cd "$(dirname "$0")/../.."
so=build/QivoraMoravelle.so
exports=$(nm -D --defined-only "$so" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$exports" = "SetLogCallback plugMain " ] || { echo "unexpected exports: $exports" >&2; exit 1; }
if readelf -d "$so" | grep NEEDED | grep -Ei 'libGL|libEGL|libOpenGL|libGLX'; then
  echo "the module links an OpenGL library" >&2; exit 1
fi
echo "module: exports plugMain and SetLogCallback only; needs $(readelf -d "$so" | grep -c NEEDED) system libraries, no GL"
