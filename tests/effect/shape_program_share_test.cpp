// Instances in one OpenGL context share the shape program's builds; each
// context has its own. The last instance out leaves them for the next one,
// and the end of the plug-in deletes them; builds whose names have gone to
// other programs are neither used nor deleted.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "effect/shape_program_share.h"
#include "fx/gl.h"
#include "fx/gl_loader.h"
#include "tests/effect/moravelle_probe.h"
#include "tools/testhost/gl_context.h"
#include "tools/testhost/host_gl.h"

namespace {

constexpr int kSide = 64;

struct Instance {
    std::unique_ptr<Moravelle> effect = std::make_unique<Moravelle>();
    std::unique_ptr<MoravelleProbe> probe = std::make_unique<MoravelleProbe>(*effect);
    bool init() { return effect->initGL(ffgl::FFGLViewportStruct{0, 0, kSide, kSide}) == ffgl::FF_SUCCESS; }
    void end() { effect->deinitGL(); }
    // Draws a heart at the centre and answers the alpha there.
    int drawHeart() {
        static const float white[3] = {1.0f, 1.0f, 1.0f};
        const float head[32] = {}, headRoll[8] = {};
        testhost::HostTexture target = testhost::makeTarget(kSide, kSide);
        probe->clear();
        probe->emitItem(32.0f, 32.0f, 20.0f, 0.0f, 0, false, 0, 1.0f, white, 1.0f);
        probe->draw(target.framebuffer, kSide, kSide, head, headRoll);
        const std::vector<std::uint8_t> px = testhost::readPixels(target.framebuffer, kSide, kSide);
        testhost::destroy(target);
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

TEST(ShapeProgramShare, InstancesOfAContextShareBuildsWhichOutliveTheLastOneUntilThePlugInEnds) {
    testhost::GlContext first, second;
    ASSERT_TRUE(first.create()) << first.error();
    ASSERT_EQ(fx::loadGLFunctions(), 0);
    ASSERT_TRUE(fx::objectLabelsAvailable()) << "Mesa's contexts are 4.5";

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
    EXPECT_TRUE(testhost::isGlObject(testhost::GlKind::Program, every));
    EXPECT_EQ(moravelle::ShapeProgramShare::users(shared), 1);
    EXPECT_EQ(b.drawHeart(), 255);
    EXPECT_EQ(testhost::glErrorCode(), 0);

    // The last one out leaves them, and the next instance takes them up.
    const std::vector<std::uint32_t> names = buildNames(shared);
    b.end();
    EXPECT_TRUE(moravelle::ShapeProgramShare::keepsBuildsHere());
    for (const std::uint32_t name : names) EXPECT_TRUE(testhost::isGlObject(testhost::GlKind::Program, name)) << name;
    Instance d;
    ASSERT_TRUE(d.init());
    EXPECT_EQ(d.probe->shapePrograms(), shared);
    EXPECT_EQ(d.probe->programForShapes(0xFFu), every);
    EXPECT_EQ(moravelle::ShapeProgramShare::users(shared), 1);
    EXPECT_EQ(d.drawHeart(), 255);
    d.end();

    // Ending the plug-in with the context current deletes them.
    moravelle::ShapeProgramShare::releaseKept();
    EXPECT_FALSE(moravelle::ShapeProgramShare::keepsBuildsHere());
    for (const std::uint32_t name : names) EXPECT_FALSE(testhost::isGlObject(testhost::GlKind::Program, name)) << name;
    EXPECT_EQ(testhost::glErrorCode(), 0);
    first.destroy();
}

// What a context made after the first was destroyed, under the same handle,
// looks like from here: the kept names are gone, and the host's own programs
// may carry them. Those are not taken for builds, and never deleted.
TEST(ShapeProgramShare, KeptBuildsWhoseNamesAreNoLongerOursAreLeftAlone) {
    testhost::GlContext context;
    ASSERT_TRUE(context.create()) << context.error();
    ASSERT_EQ(fx::loadGLFunctions(), 0);
    const moravelle::ShapePrograms* kept = nullptr;
    std::vector<std::uint32_t> names;
    {
        Instance a;
        ASSERT_TRUE(a.init());
        kept = a.probe->shapePrograms();
        names = buildNames(kept);
        a.end();
    }
    ASSERT_TRUE(moravelle::ShapeProgramShare::keepsBuildsHere());
    for (const std::uint32_t name : names) fxgl::glDeleteProgram(name);
    // The host makes programs of its own; some may well get the freed names.
    std::vector<std::uint32_t> hostPrograms;
    for (std::size_t i = 0; i < names.size() + 4; ++i) hostPrograms.push_back(fxgl::glCreateProgram());

    Instance b;
    ASSERT_TRUE(b.init());
    for (const std::uint32_t host : hostPrograms) EXPECT_FALSE(b.probe->isShapeProgram(host)) << host;
    EXPECT_EQ(moravelle::ShapeProgramShare::users(b.probe->shapePrograms()), 1);
    EXPECT_EQ(b.drawHeart(), 255);
    b.end();
    moravelle::ShapeProgramShare::releaseKept();
    for (const std::uint32_t host : hostPrograms)
        EXPECT_TRUE(testhost::isGlObject(testhost::GlKind::Program, host)) << "the host's program " << host;

    // The same when the last instance goes after the names were lost.
    Instance c;
    ASSERT_TRUE(c.init());
    for (const std::uint32_t name : buildNames(c.probe->shapePrograms())) fxgl::glDeleteProgram(name);
    const std::uint32_t host = fxgl::glCreateProgram();
    c.end();
    EXPECT_FALSE(moravelle::ShapeProgramShare::keepsBuildsHere());
    EXPECT_TRUE(testhost::isGlObject(testhost::GlKind::Program, host));
    for (const std::uint32_t p : hostPrograms) fxgl::glDeleteProgram(p);
    fxgl::glDeleteProgram(host);
    EXPECT_EQ(testhost::glErrorCode(), 0);
    context.destroy();
}

}  // namespace
