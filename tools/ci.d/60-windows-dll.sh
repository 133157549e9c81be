#!/usr/bin/env bash
# Cross-builds the Windows DLL with mingw-w64 and checks what it exports and
# imports: exactly the two entry points; only system DLLs. Then a miniature
# WGL host runs frames through it under wine with a virtual X display: a test
# pattern, then a photo whose faces the detector must find.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-win -j "$(nproc)" --target QivoraMoravelle win_smoke win_unload
source tools/module_checks.sh
check_dll build-win/QivoraMoravelle.dll
# What the DLL links statically is named in the notices that travel beside it.
notices=build-win/QivoraMoravelle-THIRD_PARTY_NOTICES.txt
cmp -s THIRD_PARTY_NOTICES "$notices" || { echo "windows: $notices is missing or stale" >&2; exit 1; }
echo "windows: notices beside the DLL: $notices"

export WINEPREFIX="$PWD/build-win/wineprefix" WINEDEBUG=-all
source tools/wine_prefix.sh
wine_prefix_ready xvfb-run -a -s "-screen 0 640x480x24"
# The first test photo has three annotated faces; the smoke waits for the
# plug-in's debug line to report them. Then the same host unloads the DLL
# without ending the plug-in (no FF_DEINITIALISE), in each of its cases.
bash tools/fetch_photos.sh
photo=$(realpath --relative-to=build-win "$(pwd)/.deps/photos/sample1.jpg")
(cd build-win && timeout 600 xvfb-run -a -s "-screen 0 640x480x24" "$wine" win_smoke.exe QivoraMoravelle.dll "$photo" 3) 2>&1 \
  | grep -v -e 'X connection to' -e 'syswow64' -e 'has been updated'
# Each case in two processes of its own (by hand: 20 runs each, see the
# program's usage).
(cd build-win && timeout 900 xvfb-run -a -s "-screen 0 640x480x24" "$wine" win_unload.exe QivoraMoravelle.dll "$photo" 3 2) 2>&1 \
  | grep -v -e 'X connection to' -e 'syswow64' -e 'has been updated'
