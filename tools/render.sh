#!/usr/bin/env bash
# The main job: builds the plug-in and qivora-render, then renders the effect
# over a real group photo into out/: a six-second MP4 with a slow camera move
# (so the shapes are seen following the faces) and a few PNG stills.
#   bash tools/render.sh [PICTURE] [more qivora-render options, e.g. --set Shape=Stars]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -x build/qivora-render ]; then
  echo "render: bringing the plug-in and qivora-render up to date ..."
else
  echo "render: building the plug-in and qivora-render (first run: a few minutes) ..."
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Ninja's own progress line ([done/total]) shows how far the build is.
if ! cmake --build build -j "$(nproc)" --target QivoraMoravelle qivora-render 2>&1 \
  | { grep --line-buffered -E '^\[[0-9]+/[0-9]+\]|error|FAILED' || true; }; then
  echo "render: the build failed (see above)" >&2
  exit 1
fi

picture=.deps/photos/sample1.jpg
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  picture=$1
  shift
else
  bash tools/fetch_photos.sh
fi

mkdir -p out
rm -f out/moravelle.mp4 out/moravelle_*.png
echo "render: rendering $picture into out/ ..."
source tools/render_look.sh
build/qivora-render --input "$picture" --out out/moravelle.mp4 --out out/moravelle --every 45 \
  --size 1280x720 --seconds 6 --pan-zoom=1.25 "${look[@]}" "$@"
echo "render: the clip is out/moravelle.mp4; stills are out/moravelle_*.png"
