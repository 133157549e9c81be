/*
 * Checks how shader source is expanded, built and reported on. The include test works on plain
 * strings, while the others compile in the fixture's context. Successful builds are followed
 * through uniform lookup and release, failed ones through the return value, the log and the text
 * on standard error.
 */
#include <gtest/gtest.h>

#include <string>

#include "fx/common_glsl.h"
#include "fx/gl.h"
#include "fx/shader_program.h"
#include "tests/gl_test_support.h"

using namespace fxgl;

namespace {

// hsv2rgb, hash12 and luma are not defined here, so this compiles only if the include line is
// replaced by the common library. uGain affects the output, which keeps the linker from dropping
// it.
const char* const kFragment =
    "#version 410 core\n"
    "in vec2 vUV;\n"
    "out vec4 fragColor;\n"
    "uniform float uGain;\n"
    "//#include common\n"
    "void main() { fragColor = vec4(hsv2rgb(vec3(hash12(vUV), 1.0, uGain)), luma(vec3(1.0))); }\n";

size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

TEST(CommonInclude, OnlyTheFirstIncludeLineIsExpanded) {
    const std::string s = fx::expandCommonInclude("a\n//#include common\nb\n//#include common\n");
    EXPECT_EQ(count(s, "// ---- Qivora common GLSL ----"), 1u);
    // The one left is the second line, which the next check shows by its place after the library's
    // end.
    EXPECT_EQ(count(s, "//#include common"), 1u);
    EXPECT_LT(s.find("// ---- end common ----"), s.find("//#include common"));
    EXPECT_EQ(fx::expandCommonInclude("no include here"), "no include here");
    EXPECT_EQ(fx::expandCommonInclude("//#include other"), "//#include other");
}

using ShaderProgram = GlTest;

TEST_F(ShaderProgram, BuildsWithTheCommonLibraryAndCachesUniforms) {
    fx::ShaderProgram p;
    ASSERT_TRUE(p.build(kFragment, "test")) << p.log;
    EXPECT_NE(p.program, 0u);
    const int gain = p.uniformLocation("uGain");
    EXPECT_GE(gain, 0);
    EXPECT_EQ(p.uniformLocation("uMissing"), -1);
    // Two entries: uGain and the missing name, whose -1 is cached as well.
    EXPECT_EQ(p.uniforms.size(), 2u);
    EXPECT_EQ(p.uniformLocation("uMissing"), -1);  // from the cache
    EXPECT_EQ(p.uniforms.size(), 2u);
    p.release();
    EXPECT_EQ(p.program, 0u);
    EXPECT_TRUE(p.uniforms.empty());
    EXPECT_EQ(p.uniformLocation("uGain"), -1);
}

TEST_F(ShaderProgram, FailuresReachStandardErrorWithTheProgramName) {
    struct Case {
        const char* what;
        const char* vertex;
        const char* fragment;
        const char* message;
    } cases[] = {
        {"vertex stage does not compile", "#version 410 core\nvoid main() { oops }\n", kFragment,
         "[Qivora] shader broken failed:\n"},
        {"fragment stage does not compile", nullptr, "#version 410 core\nvoid main() { nope }\n",
         "[Qivora] shader broken failed:\n"},
        {"stages do not link", nullptr,
         "#version 410 core\nout vec4 fragColor;\nvec4 missing();\nvoid main() { fragColor = missing(); }\n",
         "[Qivora] link broken failed:\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fx::ShaderProgram p;
        // Asked before the build, so anything this leaves in the cache must be gone once the build
        // has failed.
        p.uniformLocation("uStale");
        testing::internal::CaptureStderr();
        // A null vertex source is not itself an error: the link case gets through compilation with
        // it and fails because missing() has no body.
        EXPECT_FALSE(p.build(c.fragment, "broken", c.vertex));
        const std::string err = testing::internal::GetCapturedStderr();
        // rfind from position 0 can match only at the start, so this tests that the output begins
        // with the message.
        EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
        EXPECT_EQ(count(err, "[Qivora]"), 1u);
        EXPECT_FALSE(p.log.empty());
        EXPECT_NE(err.find(p.log), std::string::npos);
        EXPECT_EQ(p.program, 0u);
        EXPECT_TRUE(p.uniforms.empty());
    }
    testing::internal::CaptureStderr();
    fx::ShaderProgram unnamed;
    // Without a name, the message prints "?" in its place.
    EXPECT_FALSE(unnamed.build("not glsl", nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("[Qivora] shader ? failed:\n", 0), 0u);
}

}  // namespace
