#!/usr/bin/env bash
# The plug-in in a host whose context comes from GLX on an X display.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build build --target qm_glx_smoke >/dev/null
xvfb-run -a -s "-screen 0 640x480x24" build/qm_glx_smoke build/QivoraMoravelle.so
