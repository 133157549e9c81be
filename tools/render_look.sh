# The look of the main job and of the README's still, sourced by tools/render.sh
# and tools/contact_sheet.sh: parameter settings and tempo that show the effect
# at its best over a group photo.
look=(
  --bpm 124
  --set "Shape=Love Mix" --set "Layout=Halo Ring" --set "Colors=Pink Glow"
  --set "Glow=1.0" --set "Count=11" --set "Beat Pulse=0.5"
)
