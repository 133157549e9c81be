#!/usr/bin/env bash
# The picture loader's Windows file seam, cross-built with mingw-w64 and run under
# wine: UTF-8 names through the wide interface, the ANSI fallback, "not found".
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=build-win  # the tree of the DLL step: same toolchain and options
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j "${QM_TEST_JOBS:-2}" --target picture_windows_check
export WINEPREFIX="$PWD/$dir/wineprefix" WINEDEBUG=-all
source tools/wine_prefix.sh
wine_prefix_ready
(cd "$dir" && timeout 600 "$wine" picture_windows_check.exe) 2>&1 | grep -a -v -e 'has been updated' -e 'syswow64' -e 'created the configuration' | tee "$dir/picture_windows_check.log"
grep -aq "picture windows check: ok" "$dir/picture_windows_check.log"
