#!/usr/bin/env bash
# Regenerates docs/fit-and-alpha.png for the README's qivora-render section: a
# 4:3 group photo rendered at a wide 12:5 with --fit crop, faces and pad, and
# the --alpha render of the faces framing laid over a checkerboard.
#   bash tools/fit_alpha_picture.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/docs_render_env.sh
mkdir -p docs
photo=.deps/photos/sample2.jpg

# The last of 45 frames of each, labelled.
label() { # picture, label, output
  printf '%s' "$2" >"$tmp/label.txt"
  "${ff[@]}" -i "$1" -vf \
    "drawtext=fontfile=$font:textfile=$tmp/label.txt:x=10:y=h-30:fontsize=17:fontcolor=white:borderw=2:bordercolor=black@0.8" \
    "$3"
}
for fit in crop faces pad; do
  "$render" --preroll 0 --input "$photo" --out "$tmp/$fit" --size 480x200 --frames 45 --every 45 --fit "$fit" --quiet "${look[@]}"
  label "$tmp/${fit}_0044.png" "--fit $fit" "$tmp/tile-$fit.png"
done
"$render" --preroll 0 --input "$photo" --out "$tmp/alpha" --size 480x200 --frames 45 --every 45 --alpha --quiet "${look[@]}"
# Premultiplied colour over a grey checkerboard: colour + (1 - alpha) x board.
square="if(mod(floor(X/16)+floor(Y/16),2),150,90)"
"${ff[@]}" -f lavfi -i "color=c=gray:s=480x200" -i "$tmp/alpha_0044.png" -frames:v 1 -filter_complex \
  "[0]format=rgba,geq=r='$square':g='$square':b='$square':a=255[board];[board][1]overlay=format=rgb:alpha=premultiplied" \
  "$tmp/alpha-board.png"
label "$tmp/alpha-board.png" "--alpha (over a checkerboard)" "$tmp/tile-alpha.png"
"${ff[@]}" -i "$tmp/tile-crop.png" -i "$tmp/tile-faces.png" -i "$tmp/tile-pad.png" -i "$tmp/tile-alpha.png" \
  -filter_complex "[0][1][2][3]xstack=inputs=4:layout=0_0|w0+6_0|0_h0+6|w0+6_h0+6:fill=0x202020,pad=iw+12:ih+12:6:6:color=0x202020,split[a][b];[a]palettegen=max_colors=256[p];[b][p]paletteuse=dither=sierra2_4a" \
  docs/fit-and-alpha.png
ls -l docs/fit-and-alpha.png
