#!/usr/bin/env bash
# Regenerates the README's pictures under docs/: still.png (the main job's look
# over a group photo) and contact-sheet.png (every shape and every layout over a
# face). qivora-render renders each picture; ffmpeg crops the photo, labels the
# tiles and lays them out.
#   bash tools/contact_sheet.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/docs_render_env.sh
mkdir -p docs "$tmp/tiles"

# One face of sample1 with room above the head for crowns and halos.
"${ff[@]}" -i .deps/photos/sample1.jpg -vf crop=720:540:571:170 "$tmp/face.png"
# The picture for "Custom Image": a golden five-petal flower, drawn by ffmpeg.
"${ff[@]}" -f lavfi -i "color=c=black@0.0:s=256x256,format=rgba" -frames:v 1 -vf \
  "geq=r='255':g='150+90*(1-hypot(X-128,Y-128)/110)':b='40':a='255*lt(hypot(X-128,Y-128),62+40*cos(5*atan2(Y-128,X-128)))'" \
  "$tmp/flower.png"

# A tile: the last of 45 frames (a second and a half, three beats), labelled.
n=0
tile() { # label, qivora-render options...
  local label=$1 name
  shift
  n=$((n + 1))
  name=$(printf '%03d' "$n")
  "$render" --preroll 0 --input "$tmp/face.png" --out "$tmp/t$name" --size 320x240 --frames 45 --every 45 --bpm 124 --quiet "$@"
  printf '%s' "$label" >"$tmp/label.txt"
  "${ff[@]}" -i "$tmp/t${name}_0044.png" -vf \
    "drawtext=fontfile=$font:textfile=$tmp/label.txt:x=10:y=h-30:fontsize=17:fontcolor=white:borderw=2:bordercolor=black@0.8" \
    "$tmp/tiles/$name.png"
}
for shape in Hearts Stars Sparkles Flowers Bubbles "Music Notes" Butterflies "Love Mix" "Party Mix"; do
  tile "$shape" --set "Shape=$shape"
done
tile "Custom Image" --set "Shape=Custom Image" --set "Image File=$tmp/flower.png"
for layout in "Halo Ring" Crown Orbit "Float Up" "Beat Burst"; do
  tile "$layout (layout)" --set "Shape=Love Mix" --set "Layout=$layout"
done
# Both pictures are kept small as 256-colour PNGs.
palette256='split[a][b];[a]palettegen=max_colors=256[p];[b][p]paletteuse=dither=sierra2_4a'
"${ff[@]}" -framerate 1 -i "$tmp/tiles/%03d.png" -frames:v 1 -vf "tile=5x3:padding=6:margin=6:color=0x202020,$palette256" \
  docs/contact-sheet.png

# The still: the main job's look over the whole photo, two seconds in.
"$render" --preroll 0 --input .deps/photos/sample1.jpg --out "$tmp/still" --size 960x640 --frames 60 --every 60 --quiet "${look[@]}"
"${ff[@]}" -i "$tmp/still_0059.png" -vf "$palette256" docs/still.png
ls -l docs/still.png docs/contact-sheet.png
