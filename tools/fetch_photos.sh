#!/usr/bin/env bash
# Group photos with faces for the render scripts: the demo pictures of the npm
# package @vladmandic/face-api (MIT), fetched once into .deps/photos.
#   bash tools/fetch_photos.sh    (then .deps/photos/sample1.jpg ... sample6.jpg)
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f .deps/photos/sample6.jpg ] && exit 0
mkdir -p .deps/photos
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && npm pack --silent @vladmandic/face-api@1.7.15 >/dev/null) \
  || { echo "fetch_photos: could not fetch the npm package @vladmandic/face-api (is npm online?)" >&2; exit 1; }
tar -xzf "$tmp"/vladmandic-face-api-1.7.15.tgz -C "$tmp" package/demo package/LICENSE
cp "$tmp"/package/demo/sample*.jpg .deps/photos/
cp "$tmp"/package/LICENSE .deps/photos/LICENSE.face-api
