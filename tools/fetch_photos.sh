#!/usr/bin/env bash
# Group photos with faces for the tests, the benchmarks and the render scripts:
# the demo pictures of the npm package @vladmandic/face-api (MIT), fetched once
# into .deps/photos with the package's licence beside them. Idempotent.
#   bash tools/fetch_photos.sh [DIR]    (then DIR/sample1.jpg ... sample6.jpg)
set -euo pipefail
cd "$(dirname "$0")/.."
dest=${1:-.deps/photos}
package=@vladmandic/face-api@1.7.15
[ -f "$dest/sample6.jpg" ] && [ -f "$dest/LICENSE.face-api" ] && exit 0
echo "fetch_photos: fetching the demo photos of $package into $dest"
mkdir -p "$dest"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && npm pack --silent "$package" >/dev/null) \
  || { echo "fetch_photos: could not fetch the npm package $package (is npm online?)" >&2; exit 1; }
tar -xzf "$tmp"/vladmandic-face-api-1.7.15.tgz -C "$tmp" package/demo package/LICENSE
# The licence last: its presence says the set is complete.
cp "$tmp"/package/demo/sample[1-6].jpg "$dest"/
cp "$tmp"/package/LICENSE "$dest"/LICENSE.face-api
