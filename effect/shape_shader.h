// The GLSL texts of the shape program "mv_shape": every item of a frame drawn
// as an anti-aliased, pillow-lit distance-field shape with a glow, or as the
// user's picture, with back items hidden behind the head.
#pragma once

#include <string>

namespace moravelle {

extern const char* const kShapeVertexSource;
// Needs MV_SHAPES defined, as shapeFragmentSource does.
extern const char* const kShapeFragmentSource;

// The fragment text of a build that draws the shapes of the mask `shapes`
// (shapeBit of each code, effect/shape_batch.h) and none of the others.
std::string shapeFragmentSource(unsigned shapes);

}  // namespace moravelle
