#!/usr/bin/env bash
# Builds both release packages (tools/package.sh; the DLL's tree is the Windows
# step's, so the DLL is not built twice) and checks them as a user gets them:
# their names carry the project's version, each unpacks into one folder with
# exactly the module, its notices, the user guide and the changelog, the
# packaged modules export and import only what a host may see, they run in the
# GLX test host and the Windows smoke host, and a second build of the same
# commit gives the same bytes. Needs the plain build (build/).
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/module_checks.sh
bash tools/package.sh

version=$(sed -n 's/^project(QivoraMoravelle VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package: no version in CMakeLists.txt" >&2; exit 1; }
win=QivoraMoravelle-$version-windows-x64
linux=QivoraMoravelle-$version-linux-x86_64
names=$(cd dist && ls "$win.zip" "$linux.tar.gz")
echo "package: $(echo $names)"

# Two builds of one commit are the same bytes: both modules are linked again, a
# second later (so that any time stamp in them would differ), and packed again.
first=build-win/package-first
rm -rf "$first"
mkdir -p "$first"
cp "dist/$win.zip" "dist/$linux.tar.gz" "$first/"
rm -f build-win/QivoraMoravelle.dll build-release/QivoraMoravelle.so
sleep 1
bash tools/package.sh >/dev/null
for f in "$win.zip" "$linux.tar.gz"; do
  cmp -s "$first/$f" "dist/$f" || {
    echo "package: two builds of one commit differ: $f" >&2
    exit 1
  }
done
rm -rf "$first"
echo "package: a second build of this commit gives the same bytes"

# expect_files LISTING FOLDER MODULE: the archive's files, one a line.
expect_files() {
  local want
  want=$(printf '%s\n' "$2/CHANGELOG.md" "$2/$3" "$2/QivoraMoravelle-THIRD_PARTY_NOTICES.txt" "$2/user-guide.md" |
    LC_ALL=C sort)
  [ "$(echo "$1" | grep -v '/$' | LC_ALL=C sort)" = "$want" ] || {
    echo "package: $2 holds" >&2; echo "$1" >&2; return 1
  }
}
expect_files "$(unzip -Z1 "dist/$win.zip")" "$win" QivoraMoravelle.dll
expect_files "$(tar -tzf "dist/$linux.tar.gz")" "$linux" QivoraMoravelle.so

# Unpacked inside build-win, so that wine reaches the DLL by a relative path.
tmp=build-win/package-check
rm -rf "$tmp"
mkdir -p "$tmp"
unzip -q "dist/$win.zip" -d "$tmp"
tar -xzf "dist/$linux.tar.gz" -C "$tmp"
check_dll "$tmp/$win/QivoraMoravelle.dll"
check_so "$tmp/$linux/QivoraMoravelle.so"
for dir in "$win" "$linux"; do
  for pair in THIRD_PARTY_NOTICES:QivoraMoravelle-THIRD_PARTY_NOTICES.txt docs/user-guide.md:user-guide.md \
    CHANGELOG.md:CHANGELOG.md; do
    cmp -s "${pair%%:*}" "$tmp/$dir/${pair#*:}" || { echo "package: $dir/${pair#*:} differs from ${pair%%:*}" >&2; exit 1; }
  done
done

# The packaged modules run in the project's hosts: the Linux one in the GLX
# host, the DLL in the Windows smoke host under wine (test pattern and shapes
# around the manual face).
cmake --build build --target qm_glx_smoke >/dev/null
xvfb-run -a -s "-screen 0 640x480x24" build/qm_glx_smoke "$tmp/$linux/QivoraMoravelle.so"
cmake --build build-win --target win_smoke >/dev/null
export WINEPREFIX="$PWD/build-win/wineprefix" WINEDEBUG=-all
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
(cd build-win && timeout 600 xvfb-run -a -s "-screen 0 640x480x24" "$wine" win_smoke.exe \
  "package-check/$win/QivoraMoravelle.dll") 2>&1 | grep -v -e 'X connection to' -e 'syswow64' -e 'has been updated'
rm -rf "$tmp"

# The changelog and the guide name the version being shipped.
grep -q "^## $version " CHANGELOG.md || { echo "package: CHANGELOG.md has no entry for $version" >&2; exit 1; }
grep -q "This guide is for version $version\." docs/user-guide.md ||
  { echo "package: docs/user-guide.md is not the guide for $version" >&2; exit 1; }
echo "package: both hold the module, its notices, the user guide and the changelog of $version"
