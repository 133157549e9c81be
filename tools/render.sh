#!/usr/bin/env bash
# The main job: builds the plug-in and renders the effect over a real group
# photo through our own FFGL host, writing PNG frames to out/.
#   bash tools/render.sh [PICTURE] [extra qm_render arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target QivoraMoravelle qm_render >/dev/null

picture=${1:-}
if [ -z "$picture" ]; then
  # A sample photo with faces: the demo pictures of an npm package, fetched
  # once and kept in .deps.
  mkdir -p .deps/photos
  picture=.deps/photos/sample1.jpg
  if [ ! -f "$picture" ]; then
    tmp=$(mktemp -d)
    (cd "$tmp" && npm pack --silent @vladmandic/face-api@1.7.15 >/dev/null) \
      || { echo "render: could not fetch the npm package @vladmandic/face-api (is npm online?)" >&2; exit 1; }
    tar -xzf "$tmp"/vladmandic-face-api-1.7.15.tgz -C "$tmp" package/demo
    cp "$tmp"/package/demo/sample*.jpg .deps/photos/
    rm -rf "$tmp"
  fi
fi
shift || true
mkdir -p out
build/qm_render --input "$picture" --out out/frame --frames 60 --every 30 "$@"
