/*
 * Exercises texture creation, render targets and the draw helper in a real OpenGL context. The
 * tests first arrange bindings as a host might leave them, call the code under test, then read the
 * context back through snapshots, pixels and error codes. Return values alone would not show a
 * binding left changed. The fixture makes the context before a test body runs and destroys it
 * afterwards.
 */
#include <gtest/gtest.h>

#include "fx/draw_helper.h"
#include "fx/gl.h"
#include "fx/gl_resources.h"
#include "offline_host/host_gl.h"
#include "tests/gl_test_support.h"

using namespace fxgl;

namespace {

using GlResources = GlTest;

TEST_F(GlResources, CreateTextureLeavesTheHostBindingsAlone) {
    offline_host::HostTexture hostTex = offline_host::makeTexture(4, 4, nullptr);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, hostTex.texture);
    // Unit 0 holds the host's texture while unit 5 is active and differs from it, so a lost
    // binding on unit 0 and an active unit that was not put back would both show in the snapshot.
    glActiveTexture(GL_TEXTURE0 + 5);

    fx::Texture2D t;
    // Four channels for 2 x 2 pixels make 16 floats, which is what GL_RGBA with GL_FLOAT reads at
    // this size.
    const float pixels[4 * 2 * 2] = {};
    ASSERT_TRUE(fx::createTexture2D(t, 2, 2, GL_RGBA32F, GL_LINEAR, GL_CLAMP_TO_EDGE, pixels, GL_RGBA, GL_FLOAT, true));
    EXPECT_NE(t.name, 0u);
    EXPECT_EQ(t.width, 2u);
    EXPECT_EQ(t.internalFormat, GL_RGBA32F);
    const offline_host::GlStateSnapshot s = offline_host::snapshotState();
    EXPECT_EQ(s.activeUnit, static_cast<int>(GL_TEXTURE0 + 5));
    EXPECT_EQ(s.texture2d[0], static_cast<int>(hostTex.texture));

    fx::Texture2D floatTarget;  // no pixels: the upload format follows R32F
    EXPECT_TRUE(fx::createTexture2D(floatTarget, 3, 3, GL_R32F, GL_NEAREST, GL_REPEAT, nullptr, GL_RGBA,
                                    GL_UNSIGNED_BYTE, false));
    glDeleteTextures(1, &t.name);
    glDeleteTextures(1, &floatTarget.name);
    offline_host::destroy(hostTex);
}

// Some hosts enter every frame with an error of their own pending. Textures and
// targets are judged by what they are, not by the error queue, which is left
// to the host; a texture that cannot be made still fails.
TEST_F(GlResources, AHostsPendingErrorNeitherFailsNorHidesOurOwnResult) {
    GLint maxSize = 0;
    glGetIntegerv(0x0D33 /* GL_MAX_TEXTURE_SIZE */, &maxSize);
    ASSERT_GT(maxSize, 0);
    // 5x3 with mipmaps covers sides that are not powers of two. One texel past the driver's limit
    // and a negative width are the sizes that must fail.
    struct Case {
        int width, height;
        bool mipmaps, made;
    } cases[] = {{16, 8, false, true}, {5, 3, true, true}, {maxSize + 1, 1, false, false}, {-1, 4, false, false}};
    for (bool hostError : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " host error " << hostError);
            // The error is raised before both creations, so the texture and the render target each
            // have to succeed or fail on their own merits.
            if (hostError) offline_host::leaveHostGlError();
            fx::Texture2D t;
            EXPECT_EQ(fx::createTexture2D(t, c.width, c.height, GL_RGBA8, GL_LINEAR, GL_CLAMP_TO_EDGE, nullptr, 0, 0,
                                          c.mipmaps),
                      c.made);
            fx::RenderTarget rt;
            EXPECT_EQ(rt.create(c.width, c.height, GL_RGBA8, GL_LINEAR, GL_CLAMP_TO_EDGE), c.made);
            EXPECT_EQ(rt.framebuffer != 0, c.made);
            rt.release();
            if (t.name) glDeleteTextures(1, &t.name);
            // The host's error stays for the host; a failed case adds its own behind it.
            if (hostError) {
                // This reads the oldest pending error. The loop below then drains the rest, since
                // an error left over from a failed case would otherwise be read first in the next
                // one.
                EXPECT_EQ(offline_host::glErrorCode(), 0x0500 /* GL_INVALID_ENUM */);
            }
            while (offline_host::glErrorCode() != 0) continue;
        }
}

TEST_F(GlResources, RenderTargetCreateEnsureRelease) {
    fx::RenderTarget rt;
    // A refused size leaves the target empty, with no names and no width, so a caller can test
    // framebuffer for 0.
    EXPECT_FALSE(rt.create(0, 16, GL_RGBA8, GL_LINEAR, GL_CLAMP_TO_EDGE));
    EXPECT_EQ(rt.framebuffer, 0u);
    EXPECT_EQ(rt.texture.name, 0u);
    EXPECT_EQ(rt.texture.width, 0u);

    offline_host::HostTexture host = offline_host::makeTarget(4, 4);
    // The host's framebuffer is bound first because create has to bind its own to attach and clear
    // the texture, and must then put this one back.
    glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
    ASSERT_TRUE(rt.create(16, 8, GL_RGBA8, GL_LINEAR, GL_CLAMP_TO_EDGE));
    EXPECT_EQ(offline_host::snapshotState().framebuffer, static_cast<int>(host.framebuffer));
    // OpenGL leaves storage allocated without pixels undefined, so zeros here show that create
    // clears the target itself.
    const auto cleared = offline_host::readPixels(rt.framebuffer, 16, 8);
    for (auto byte : cleared) ASSERT_EQ(byte, 0);

    const auto fb = rt.framebuffer;
    // ensure answers true when it has made the target anew and false when the present one still
    // fits. The unchanged framebuffer name confirms that it was kept.
    EXPECT_FALSE(rt.ensure(16, 8, GL_RGBA8, GL_NEAREST, GL_REPEAT));  // filter/wrap not compared
    EXPECT_EQ(rt.framebuffer, fb);
    // Height alone changes here, from 8 to 9, and two lines on the format alone, so each is shown
    // to be enough to remake the target.
    EXPECT_TRUE(rt.ensure(16, 9, GL_RGBA8, GL_LINEAR, GL_CLAMP_TO_EDGE));
    EXPECT_EQ(rt.texture.height, 9u);
    EXPECT_TRUE(rt.ensure(16, 9, GL_RGBA16F, GL_LINEAR, GL_CLAMP_TO_EDGE));
    EXPECT_EQ(rt.texture.internalFormat, GL_RGBA16F);
    rt.release();
    EXPECT_EQ(rt.framebuffer, 0u);
    EXPECT_EQ(rt.texture.name, 0u);
    offline_host::destroy(host);
}

TEST_F(GlResources, DrawHelperEndResetsEveryUnitTheFrameUsed) {
    offline_host::HostTexture a = offline_host::makeTexture(2, 2, nullptr);
    GLuint array = 0;
    glGenTextures(1, &array);
    glActiveTexture(GL_TEXTURE0 + 3);
    glBindTexture(GL_TEXTURE_2D_ARRAY, array);
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 2, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Unbound again so that the array binding on unit 3 during the frame comes from the helper.
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);

    fx::DrawHelper h;
    ASSERT_TRUE(h.ensureVertexArray());
    h.begin(0);
    h.bindTexture(0, a.texture, GL_TEXTURE_2D);
    h.bindTexture(1, a.texture, GL_TEXTURE_2D);
    // Unit 2 is skipped on purpose: highestUnit is the largest index, 3, not the number of units
    // bound. arrayUnits has one bit per unit, here 1 << 3 = 8.
    h.bindTexture(3, array, GL_TEXTURE_2D_ARRAY);
    h.blendPremultiplied();
    // Bound directly and not through the helper, yet end() must still leave vertex array 0 bound.
    glBindVertexArray(h.vertexArray);
    EXPECT_EQ(h.highestUnit, 3);
    EXPECT_EQ(h.arrayUnits, 1u << 3);
    h.end();

    const offline_host::GlStateSnapshot s = offline_host::snapshotState();
    EXPECT_EQ(s.blend, 0);
    EXPECT_EQ(s.activeUnit, static_cast<int>(GL_TEXTURE0));
    for (int u = 0; u < 8; ++u) {
        EXPECT_EQ(s.texture2d[u], 0) << u;
        EXPECT_EQ(s.texture2dArray[u], 0) << u;
    }
    EXPECT_EQ(s.vertexArray, 0);
    EXPECT_EQ(h.highestUnit, -1);
    EXPECT_EQ(h.arrayUnits, 0u);

    // Switching blending off that was never switched on touches nothing:
    // a host's own blending survives.
    glEnable(GL_BLEND);
    h.begin(0);
    h.blendOff();
    EXPECT_EQ(offline_host::snapshotState().blend, 1);
    glDisable(GL_BLEND);

    h.deleteVertexArray();
    EXPECT_EQ(h.vertexArray, 0u);
    glDeleteTextures(1, &array);
    offline_host::destroy(a);
}

}  // namespace
