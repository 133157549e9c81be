#!/usr/bin/env bash
# The detector as the Windows DLL carries it, cross-built with mingw-w64: its
# kernels hold no aligned vector moves (GCC for Windows misaligns spilled AVX
# values), the check program imports only system DLLs, and under wine every
# kernel path the processor has finds the test photos' faces as the SSE2
# baseline does (paths the processor lacks are reported as skipped).
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=build-win  # the tree of the DLL step: same toolchain and options
bash tools/fetch_photos.sh
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j "${QM_TEST_JOBS:-2}" --target detector_windows_check
for obj in "$dir"/CMakeFiles/qm_detector.dir/fx/face/cnn/kernels_*.obj; do
  if x86_64-w64-mingw32-objdump -d "$obj" | grep -qE 'vmov(aps|apd|dqa)'; then
    echo "detector windows: aligned vector moves in $obj" >&2
    exit 1
  fi
done
imports=$(x86_64-w64-mingw32-objdump -p "$dir/detector_windows_check.exe" | awk '/DLL Name:/ {print toupper($3)}' | sort -u | tr '\n' ' ')
for name in $imports; do
  case "$name" in
    KERNEL32.DLL|MSVCRT.DLL) ;;
    *) echo "detector windows: unexpected DLL import: $name" >&2; exit 1 ;;
  esac
done
export WINEPREFIX="$PWD/$dir/wineprefix" WINEDEBUG=-all
source tools/wine_prefix.sh
wine_prefix_ready
to_windows() { (cd "$dir" && "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'); }
photos=$(to_windows "$PWD/.deps/photos")
truth=$(to_windows "$PWD/tests/data/faces/truth.json")
(cd "$dir" && timeout 600 "$wine" detector_windows_check.exe "$photos" "$truth") 2>&1 \
  | grep -a -v -e 'has been updated' -e 'syswow64' -e 'created the configuration' | tee "$dir/detector_windows_check.log"
grep -aq "detector windows check: ok" "$dir/detector_windows_check.log"
