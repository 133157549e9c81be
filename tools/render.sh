#!/usr/bin/env bash
# The main job: builds the plug-in and qivora-render, then renders the effect
# over a real group photo into out/: a six-second MP4 with a slow camera move
# (so the shapes are seen following the faces) and a few PNG stills, named
# after the picture, so that earlier results stay beside the new ones.
#   bash tools/render.sh [PICTURE] [more qivora-render options, e.g. --set Shape=Stars]
set -euo pipefail
cd "$(dirname "$0")/.."

picture=""
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  picture=$1
  shift
  # The picture is checked before anything is built or written: that it can be
  # read, and that ffmpeg (which tools/setup.sh installs) decodes a frame of it.
  if [ -d "$picture" ] || [ ! -r "$picture" ]; then
    echo "render: cannot read the picture $picture (give a PNG, JPEG, BMP, TGA or GIF file)" >&2
    exit 1
  fi
  if command -v ffmpeg >/dev/null &&
    ! ffmpeg -nostdin -v quiet -i "file:$picture" -frames:v 1 -f null - 2>/dev/null; then
    echo "render: $picture is not a picture (give a PNG, JPEG, BMP, TGA or GIF file)" >&2
    exit 1
  fi
fi

if [ ! -f build/build.ninja ]; then
  echo "render: configuring the build (first run)…"
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if [ ! -x build/qivora-render ]; then
  echo "render: building the plug-in and qivora-render (first run: a few minutes)…"
else
  echo "render: bringing the plug-in and qivora-render up to date…"
fi
# Ninja's own progress lines ([done/total]) show how far the build is.
if ! cmake --build build -j "$(nproc)" --target QivoraMoravelle qivora-render 2>&1 \
  | { grep --line-buffered -E '^\[[0-9]+/[0-9]+\]|error|FAILED' || true; }; then
  echo "render: the build failed (see above)" >&2
  exit 1
fi

if [ -z "$picture" ]; then
  bash tools/fetch_photos.sh
  picture=.deps/photos/sample1.jpg
fi

name=$(basename "$picture")
name=${name%.*}
echo "render: rendering $picture into out/$name.mp4 and out/${name}_*.png …"
source tools/render_look.sh
build/qivora-render --input "$picture" --out "out/$name.mp4" --out "out/$name" --every 45 \
  --size 1280x720 --seconds 6 --pan-zoom=1.25 "${look[@]}" "$@"
echo "render: the clip is out/$name.mp4; stills are out/${name}_*.png"
