#!/usr/bin/env bash
# Builds the plug-in for Windows (mingw-w64 cross-build) and Linux in release
# mode and writes the two release packages:
#   dist/QivoraMoravelle-<version>-windows-x64.zip
#   dist/QivoraMoravelle-<version>-linux-x86_64.tar.gz
# Each holds one folder of the same name with the module, its third-party
# notices, the user guide and the changelog. The version is the CMake project's.
# The Windows build shares build-win with the Windows CI step, so a CI run
# builds the DLL once. QM_DEPS_DIR, when set, is passed on to both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
deps=()
[ -z "${QM_DEPS_DIR:-}" ] || deps=("-DQM_DEPS_DIR=$QM_DEPS_DIR")

echo "package: building the Linux module (build-release)"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_TESTS=OFF "${deps[@]}" >/dev/null
cmake --build build-release -j "$jobs" --target QivoraMoravelle
echo "package: building the Windows DLL (build-win)"
cmake -S . -B build-win -G Ninja --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release \
  "${deps[@]}" >/dev/null
cmake --build build-win -j "$jobs" --target QivoraMoravelle

# CMake keeps the top-level project's version in each tree's cache.
version_of() { sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$1/CMakeCache.txt"; }
version=$(version_of build-release)
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "package: no project version in build-release" >&2; exit 1; }
[ "$(version_of build-win)" = "$version" ] || { echo "package: build-win has another version" >&2; exit 1; }

# Two builds of one commit give the same bytes: file times from the last commit,
# names sorted, the DLL linked with no time stamp (cmake/Plugin.cmake) and the
# one strip writes into its header taken from the commit too, so that its
# checksum is fixed as well. tools/ci.d/70-package.sh builds twice and compares.
epoch=$(git log -1 --format=%ct 2>/dev/null || echo 0)
export SOURCE_DATE_EPOCH=$epoch
stage=dist/stage
rm -rf "$stage"
mkdir -p "$stage"

# stage NAME MODULE STRIP: the package's folder with the module stripped of its
# symbol tables (not of what it exports or imports).
stage() {
  local dir="$stage/$1" module=$2 strip=$3
  mkdir -p "$dir"
  cp "$module" "$dir/"
  "$strip" --strip-unneeded "$dir/$(basename "$module")"
  cp "$(dirname "$module")/QivoraMoravelle-THIRD_PARTY_NOTICES.txt" "$dir/"
  cmp -s THIRD_PARTY_NOTICES "$dir/QivoraMoravelle-THIRD_PARTY_NOTICES.txt" ||
    { echo "package: the notices beside $module are stale" >&2; exit 1; }
  cp docs/user-guide.md CHANGELOG.md "$dir/"
  find "$dir" -exec touch -h -d "@$epoch" {} +
}

win=QivoraMoravelle-$version-windows-x64
linux=QivoraMoravelle-$version-linux-x86_64
stage "$win" build-win/QivoraMoravelle.dll x86_64-w64-mingw32-strip
stage "$linux" build-release/QivoraMoravelle.so strip

rm -f "dist/$win.zip" "dist/$linux.tar.gz"
(cd "$stage" && find "$win" -print | LC_ALL=C sort | zip -X -q "../$win.zip" -@)
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" -cf - "$linux" |
  gzip -n -9 >"dist/$linux.tar.gz"
rm -rf "$stage"
for f in "dist/$win.zip" "dist/$linux.tar.gz"; do
  echo "package: $f ($(stat -c %s "$f") bytes)"
done
