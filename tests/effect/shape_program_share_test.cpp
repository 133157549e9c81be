// Instances in one OpenGL context share the shape program's builds; each
// context has its own, and the last instance out deletes them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "effect/shape_program_share.h"
#include "fx/gl.h"
#include "fx/gl_loader.h"
#include "offline_host/gl_context.h"
#include "offline_host/host_gl.h"
#include "tests/effect/moravelle_probe.h"

namespace {

constexpr int kSide = 64;

struct Instance {
    std::unique_ptr<Moravelle> effect = std::make_unique<Moravelle>();
    std::unique_ptr<MoravelleProbe> probe = std::make_unique<MoravelleProbe>(*effect);
    bool init() { return effect->initGL({0, 0, kSide, kSide}); }
    void end() { effect->deinitGL(); }
    // Draws a heart at the centre and answers the alpha there.
    int drawHeart() {
        static const float white[3] = {1.0f, 1.0f, 1.0f};
        const float head[32] = {}, headRoll[8] = {};
        offline_host::HostTexture target = offline_host::makeTarget(kSide, kSide);
        probe->clear();
        probe->emitItem(32.0f, 32.0f, 20.0f, 0.0f, 0, false, 0, 1.0f, white, 1.0f);
        probe->draw(target.framebuffer, kSide, kSide, head, headRoll);
        const std::vector<std::uint8_t> px = offline_host::readPixels(target.framebuffer, kSide, kSide);
        offline_host::destroy(target);
        return px[(32 * kSide + 32) * 4 + 3];
    }
};

// The names of every build an instance's share holds.
std::vector<std::uint32_t> buildNames(const moravelle::ShapePrograms* programs) {
    std::vector<std::uint32_t> names;
    for (const moravelle::ShapeBuild& b : programs->builds)
        if (b.program.program != 0) names.push_back(b.program.program);
    return names;
}

TEST(ShapeProgramShare, InstancesOfAContextShareBuildsUntilTheLastOneGoes) {
    offline_host::GlContext first, second;
    ASSERT_TRUE(first.create()) << first.error();
    ASSERT_EQ(fx::loadGLFunctions(), 0);

    Instance a, b;
    ASSERT_TRUE(a.init());
    ASSERT_TRUE(b.init());
    const std::uint32_t every = a.probe->programForShapes(0xFFu);
    EXPECT_EQ(b.probe->programForShapes(0xFFu), every);
    EXPECT_EQ(a.drawHeart(), 255);

    // Another context (sharing nothing with the first) makes its own.
    ASSERT_TRUE(second.create()) << second.error();
    Instance c;
    ASSERT_TRUE(c.init());
    EXPECT_EQ(c.drawHeart(), 255);
    EXPECT_EQ(moravelle::ShapeProgramShare::users(c.probe->shapePrograms()), 1);
    c.end();
    second.destroy();

    // Removing one instance keeps the builds for the other.
    ASSERT_TRUE(first.makeCurrent());
    const moravelle::ShapePrograms* shared = b.probe->shapePrograms();
    EXPECT_EQ(moravelle::ShapeProgramShare::users(shared), 2);
    a.end();
    EXPECT_TRUE(offline_host::isGlObject(offline_host::GlKind::Program, every));
    EXPECT_EQ(moravelle::ShapeProgramShare::users(shared), 1);
    EXPECT_EQ(b.drawHeart(), 255);
    EXPECT_EQ(offline_host::glErrorCode(), 0);

    // The last one out deletes them; the next instance makes its own.
    const std::vector<std::uint32_t> names = buildNames(shared);
    b.end();
    for (const std::uint32_t name : names)
        EXPECT_FALSE(offline_host::isGlObject(offline_host::GlKind::Program, name)) << name;
    EXPECT_EQ(moravelle::ShapeProgramShare::users(shared), 0);
    Instance d;
    ASSERT_TRUE(d.init());
    EXPECT_EQ(moravelle::ShapeProgramShare::users(d.probe->shapePrograms()), 1);
    EXPECT_EQ(d.drawHeart(), 255);
    d.end();
    EXPECT_EQ(offline_host::glErrorCode(), 0);
    first.destroy();
}

}  // namespace
