// The shape program "mv_shape" in builds that each carry the code of some
// shapes only. A processor renderer runs every branch of the fragment stage
// for every fragment, so a frame is drawn by the cheapest build that knows
// all of its shapes: still one program and one draw a frame, in the list's
// order. On a GPU a build only lacks code that the frame never runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "fx/shader_program.h"

namespace moravelle {

// Uniform locations of one build, -1 for those it lacks.
struct ShapeUniforms {
    int viewport = -1, head = -1, headRoll = -1, glow = -1, puff = -1, occlude = -1, time = -1, quadExt = -1;
    int img = -1, imgLayer = -1, imgMode = -1, imgUV = -1, glowLod = -1;
};

struct ShapeBuild {
    unsigned shapes = 0;  // shapeBit of every shape it draws
    fx::ShaderProgram program;
    ShapeUniforms uniforms;
};

class ShapePrograms {
public:
    static constexpr std::size_t kBuilds = 17;

    // Every build; false, with nothing kept, when one fails.
    bool build();
    void release();
    // The cheapest build that draws every shape of the mask; the one with
    // every shape when no smaller one does.
    const ShapeBuild& forShapes(unsigned shapes) const;
    bool owns(std::uint32_t program) const;

    std::array<ShapeBuild, kBuilds> builds;
};

}  // namespace moravelle
