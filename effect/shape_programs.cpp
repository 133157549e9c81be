#include "effect/shape_programs.h"

#include <cstring>
#include <string>

#include "effect/shape_batch.h"
#include "effect/shape_shader.h"
#include "fx/gl.h"

namespace moravelle {

namespace {

constexpr unsigned kH = shapeBit(kHeart), kSt = shapeBit(kStar), kSp = shapeBit(kSparkle), kF = shapeBit(kFlower);
constexpr unsigned kBu = shapeBit(kBubble), kN = shapeBit(kNote), kBf = shapeBit(kButterfly);
constexpr unsigned kEvery = 0xFFu;

// Cheapest first. Runs of one shape take the first seven; a list of more
// runs than the batch splits is drawn whole by the first build that has all of
// its shapes.
// clang-format off
constexpr unsigned kBuildShapes[ShapePrograms::kBuilds] = {
    kH, kSt, kSp, kF, kBu, kN, kBf,                                 // one shape
    kH | kSp, kSt | kSp, kF | kSp, kBu | kSp, kN | kSp, kBf | kSp,  // with the extra sparkles ("Love Mix")
    kH | kSt | kSp | kF | kN,                                       // "Party Mix"
    kPictureBit, kPictureBit | kSp,                                 // the picture
    kEvery,                                                         // anything else
};
// clang-format on
static_assert(kBuildShapes[ShapePrograms::kBuilds - 1] == kEvery, "the last build draws every shape");

void resolveUniforms(fx::ShaderProgram& p, ShapeUniforms& u) {
    u.viewport = p.uniformLocation("uViewport");
    u.head = p.uniformLocation("uHead");
    u.headRoll = p.uniformLocation("uHeadRoll");
    u.glow = p.uniformLocation("uGlow");
    u.puff = p.uniformLocation("uPuff");
    u.occlude = p.uniformLocation("uOcclude");
    u.time = p.uniformLocation("uTime");
    u.quadExt = p.uniformLocation("uQuadExt");
    u.img = p.uniformLocation("uImg");
    u.imgLayer = p.uniformLocation("uImgLayer");
    u.imgMode = p.uniformLocation("uImgMode");
    u.imgUV = p.uniformLocation("uImgUV");
    u.glowLod = p.uniformLocation("uGlowLod");
    u.imgSplit = p.uniformLocation("uImgSplit");
    u.imgFirstRows = p.uniformLocation("uImgFirstRows");
    u.imgLastRows = p.uniformLocation("uImgLastRows");
}

}  // namespace

bool ShapePrograms::runsEveryBranch(const char* renderer) {
    if (!renderer) return false;
    for (const char* name :
         {"llvmpipe", "softpipe", "SwiftShader", "Software Rasterizer", "Software Renderer", "Basic Render Driver"})
        if (std::strstr(renderer, name)) return true;
    return false;
}

bool ShapePrograms::make(std::size_t index) {
    ShapeBuild& b = builds[index];
    const std::string fragment = shapeFragmentSource(b.shapes);
    if (!b.program.build(fragment.c_str(), "mv_shape", kShapeVertexSource)) return false;
    resolveUniforms(b.program, b.uniforms);
    return true;
}

bool ShapePrograms::build() {
    variants = runsEveryBranch(reinterpret_cast<const char*>(fxgl::glGetString(fxgl::GL_RENDERER)));
    wanted = failed = 0;
    for (std::size_t i = 0; i < kBuilds; ++i) builds[i].shapes = kBuildShapes[i];
    // The picture's build is warmed up with the instance, so that the first
    // picture shown does not make the driver compile it mid-show.
    for (std::size_t i = 0; i < kBuilds; ++i) {
        const bool now = kBuildShapes[i] == kEvery || (variants && kBuildShapes[i] == kPictureBit);
        if (now && !make(i)) {
            release();
            return false;
        }
    }
    return true;
}

void ShapePrograms::release() {
    for (ShapeBuild& b : builds) {
        b.program.release();
        b.uniforms = ShapeUniforms();
    }
    variants = false;
    wanted = failed = 0;
}

const ShapeBuild& ShapePrograms::forShapes(unsigned shapes) {
    bool cheapest = true;
    for (std::size_t i = 0; i < kBuilds; ++i) {
        const ShapeBuild& b = builds[i];
        if ((shapes & ~b.shapes) != 0) continue;
        if (b.program.program != 0) return b;
        if (cheapest && variants) wanted |= 1u << i;
        cheapest = false;
    }
    return builds[kBuilds - 1];
}

bool ShapePrograms::buildOneWanted() {
    const std::uint32_t open = wanted & ~failed;
    if (open == 0) return false;
    std::size_t i = 0;
    while ((open & (1u << i)) == 0) ++i;
    wanted &= ~(1u << i);
    if (builds[i].program.program != 0) return false;
    if (make(i)) return true;
    failed |= 1u << i;
    return false;
}

bool ShapePrograms::owns(std::uint32_t program) const {
    if (program == 0) return false;
    for (const ShapeBuild& b : builds)
        if (b.program.program == program) return true;
    return false;
}

}  // namespace moravelle
