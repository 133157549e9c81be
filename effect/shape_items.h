// What every item gets before it is drawn: its shape code, its colour from the
// chosen palette, and its quad of six vertices in the frame's vertex list.
#pragma once

#include "effect/frame_settings.h"
#include "effect/shape_batch.h"

namespace moravelle {

// The shape code of the k-th item of a face or of a particle.
int resolveShape(const FrameSettings& s, int k);
// The colour of the k-th item, whose seed is `seed`.
void pickColour(const FrameSettings& s, int k, float seed, float rgb[3]);
// Local units at a quad's border: room for the glow around the shape.
float quadExtent(float glow);
// One item centred at (x, y) output pixels, `size` pixels from its centre to
// the shape's edge, turned by `angle`; too small or too faint items are left out.
void emitItem(ShapeBatch& batch, const FrameSettings& s, float x, float y, float size, float angle, int shape,
              bool back, int face, float seed, const float rgb[3], float alpha);

}  // namespace moravelle
