# Sourced by the scripts that render the README's pictures (contact_sheet.sh,
# fit_alpha_picture.sh): builds the plug-in and qivora-render, fetches the
# photos, and sets the look, the tools and a scratch folder removed at exit.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target QivoraMoravelle qivora-render >/dev/null
bash tools/fetch_photos.sh
source tools/render_look.sh

# The pictures show the effect a given time after it starts, so they are
# rendered with no pre-roll (--preroll 0).
render=build/qivora-render
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
ff=(ffmpeg -hide_banner -loglevel error -nostdin -y)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
