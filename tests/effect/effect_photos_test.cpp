// End to end: the built plug-in, loaded like a host loads it, over the shared
// group photos. The real tracker finds the faces and every face gets its halo
// of shapes, nothing is drawn far from the faces, and after every frame the
// host's OpenGL state is as it was. CTest runs it with QIVORA_FACE_SYNC=1
// (detection inside the frame, whatever the machine's speed) and, in builds
// without sanitizers, once more with the worker thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "fx/gl.h"
#include "offline_host/host_gl.h"
#include "tests/face/face_photos.h"
#include "tests/host/plugin_fixture.h"

using namespace fxgl;

namespace {

// What the host must find after every frame; empty when all is as it was.
std::string stateNotGivenBack(std::uint32_t framebuffer) {
    const offline_host::GlStateSnapshot st = offline_host::snapshotState();
    std::string wrong;
    const auto expect = [&wrong](bool ok, const char* what) {
        if (!ok) wrong += std::string(wrong.empty() ? "" : ", ") + what;
    };
    expect(st.blend == 0, "blending on");
    expect(st.blendEqRgb == static_cast<int>(GL_FUNC_ADD) && st.blendEqAlpha == static_cast<int>(GL_FUNC_ADD),
           "blend equation");
    expect(st.blendSrcRgb == static_cast<int>(GL_ONE) && st.blendDstRgb == static_cast<int>(GL_ZERO) &&
               st.blendSrcAlpha == static_cast<int>(GL_ONE) && st.blendDstAlpha == static_cast<int>(GL_ZERO),
           "blend factors");
    expect(st.activeUnit == static_cast<int>(GL_TEXTURE0), "active unit");
    for (int u = 0; u < 4; ++u) expect(st.texture2d[u] == 0 && st.texture2dArray[u] == 0, "a texture bound");
    expect(st.program == 0, "program");
    expect(st.vertexArray == 0, "vertex array");
    expect(st.arrayBuffer == 0, "array buffer");
    expect(st.framebuffer == static_cast<int>(framebuffer), "framebuffer");
    expect(st.viewport[0] == 7 && st.viewport[1] == 3 && st.viewport[2] == 100 && st.viewport[3] == 80, "viewport");
    return wrong;
}

using EffectPhotos = PluginGlTest;

// Pixels of the output that differ from the input by more than `by` in a channel.
struct Changes {
    int width, height;
    const std::vector<std::uint8_t>& in;
    const std::vector<std::uint8_t>& out;
    bool changed(int x, int y, int by) const {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
        for (int c = 0; c < 3; ++c)
            if (std::abs(out[i + c] - in[i + c]) > by) return true;
        return false;
    }
    // Share of strongly changed pixels where the halo of a face belongs: the
    // ring rests half a face above the face's centre.
    float nearFace(const facetest::Face& f) const {
        const float hpx = f.h * static_cast<float>(height);
        const int x0 = static_cast<int>(f.cx * static_cast<float>(width) - hpx);
        const int x1 = static_cast<int>(f.cx * static_cast<float>(width) + hpx);
        const int y0 = static_cast<int>(f.cy * static_cast<float>(height));
        const int y1 = static_cast<int>(f.cy * static_cast<float>(height) + hpx);
        int n = 0, all = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, width); ++x, ++all) n += changed(x, y, 48);
        return all ? static_cast<float>(n) / static_cast<float>(all) : 0.0f;
    }
    // Changed pixels well away from every face.
    int farFromFaces(const std::vector<facetest::Face>& faces) const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                bool near = false;
                for (const facetest::Face& f : faces) {
                    const float hpx = f.h * static_cast<float>(height);
                    const float dx = static_cast<float>(x) - f.cx * static_cast<float>(width);
                    const float dy = static_cast<float>(y) - f.cy * static_cast<float>(height);
                    near |= std::fabs(dx) < 1.8f * hpx && dy > -0.8f * hpx && dy < 2.0f * hpx;
                }
                if (!near) n += changed(x, y, 0);
            }
        return n;
    }
};

TEST_F(EffectPhotos, EveryFaceOfEveryPhotoGetsItsHalo) {
    const char* sync = std::getenv("QIVORA_FACE_SYNC");
    const bool synchronous = sync && sync[0] == '1';
    std::vector<facetest::Photo> photos;
    std::string error;
    ASSERT_TRUE(facetest::loadPhotos(QM_PHOTO_DIR, QM_TRUTH_JSON, photos, error)) << error;
    ASSERT_EQ(photos.size(), 6u);
    for (const facetest::Photo& photo : photos) {
        SCOPED_TRACE(photo.file);
        const int w = photo.picture.width, h = photo.picture.height;
        void* inst = host.instantiate(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
        ASSERT_NE(inst, nullptr);
        ASSERT_TRUE(host.setFloat(inst, host.paramIndex("When No Face"), 0.0f));  // "Hide": only real faces
        ASSERT_TRUE(host.setFloat(inst, host.paramIndex("Max Faces"), 8.0f));
        ASSERT_TRUE(host.setFloat(inst, host.paramIndex("Detection Size"), 0.0f));  // "Fast" finds all 22 too
        makeLayer(w, h, photo.picture.rgba.data());

        std::vector<std::uint8_t> out;
        bool everyFace = false;
        for (int frame = 0; frame < 200 && !everyFace; ++frame) {
            offline_host::bindFramebufferAndViewport(output.framebuffer, 7, 3, 100, 80);
            ASSERT_TRUE(host.processFrame(inst, input.texture, static_cast<std::uint32_t>(w),
                                          static_cast<std::uint32_t>(h), output.framebuffer));
            const std::string wrong = stateNotGivenBack(output.framebuffer);
            ASSERT_EQ(wrong, "") << "after frame " << frame;
            out = offline_host::readPixels(output.framebuffer, w, h);
            const Changes changes{w, h, photo.picture.rgba, out};
            everyFace = true;
            for (const facetest::Face& f : photo.faces) everyFace &= changes.nearFace(f) > 0.02f;
            if (!synchronous)
                std::this_thread::sleep_for(std::chrono::milliseconds(12));  // the worker detects meanwhile
        }
        EXPECT_TRUE(everyFace);
        ASSERT_FALSE(out.empty());
        const Changes changes{w, h, photo.picture.rgba, out};
        for (const facetest::Face& f : photo.faces)
            EXPECT_GT(changes.nearFace(f), 0.02f) << "face at " << f.cx << ", " << f.cy;
        EXPECT_EQ(changes.farFromFaces(photo.faces), 0);
        EXPECT_TRUE(host.deinstantiate(inst));
    }
}

}  // namespace
