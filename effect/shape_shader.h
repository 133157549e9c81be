// The GLSL texts of the shape program "mv_shape": every item of a frame drawn
// as an anti-aliased, pillow-lit distance-field shape with a glow, or as the
// user's picture, with back items hidden behind the head.
#pragma once

namespace moravelle {

extern const char* const kShapeVertexSource;
extern const char* const kShapeFragmentSource;

}  // namespace moravelle
