// The shape program "mv_shape" in builds that each carry the code of some
// shapes only. A processor renderer runs every branch of the fragment stage
// for every fragment, so there each run of the frame's list is drawn by the
// cheapest build that knows its shapes. A GPU skips the branches a quad does
// not take, so there only the build with every shape is made and the frame
// is one draw, as if there were no others.
//
// Of those cheaper builds only the picture's is made with the instance; the
// others are made when a frame first asks for them, one a frame, and until
// then the build with every shape draws. Linking all of them took 20-140 ms of
// the frame that adds the effect, and deleting them 2 ms of the one that
// removes it; a show uses only a few.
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
    int imgSplit = -1, imgFirstRows = -1, imgLastRows = -1;
};

struct ShapeBuild {
    unsigned shapes = 0;  // shapeBit of every shape it draws
    fx::ShaderProgram program;
    ShapeUniforms uniforms;
};

class ShapePrograms {
public:
    static constexpr std::size_t kBuilds = 17;

    // The build with every shape and, where the renderer gains from cheaper
    // builds, the picture's; false, with nothing kept, when one fails.
    bool build();
    void release();
    // The cheapest build made that draws every shape of the mask; the one
    // with every shape when no smaller one does. A cheaper build not made yet
    // is noted for buildOneWanted.
    const ShapeBuild& forShapes(unsigned shapes);
    // Makes the cheapest build a draw asked for and did not have; one a call,
    // so that a frame pays for at most one link. A build that fails is not
    // tried again (the build with every shape goes on drawing its shapes).
    // Returns whether a build was made.
    bool buildOneWanted();
    void forgetWanted() { wanted = 0; }
    bool owns(std::uint32_t program) const;
    // Whether builds other than the one with every shape were made.
    bool hasVariants() const { return variants; }

    // Whether a renderer, by its GL_RENDERER text, shades on the processor and
    // runs every branch of a fragment.
    static bool runsEveryBranch(const char* renderer);

    std::array<ShapeBuild, kBuilds> builds;

private:
    bool make(std::size_t index);

    bool variants = false;
    std::uint32_t wanted = 0, failed = 0;  // a bit for each build
};

}  // namespace moravelle
