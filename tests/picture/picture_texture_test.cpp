// The effect's picture side driven directly in a real OpenGL context: the texture it
// uploads, GIF playback, teardown with the context, and closing while a load runs.
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "effect/moravelle.h"
#include "fx/gl.h"
#include "tests/gl_test_support.h"
#include "tests/picture/picture_test_images.h"

using namespace fxgl;

class PictureTextureTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        effect = std::make_unique<Moravelle>();
        ASSERT_EQ(effect->initGL(ffgl::FFGLViewportStruct{0, 0, 64, 64}), ffgl::FF_SUCCESS);
    }
    void TearDown() override {
        if (effect) effect->deinitGL();
        effect.reset();
        GlTest::TearDown();
    }

    void setText(const std::string& text) {
        ASSERT_EQ(effect->setTextParameter(static_cast<ffgl::FFUInt32>(effect->pImageFile), text.c_str()),
                  ffgl::FF_SUCCESS);
    }
    // Frames until no load is running; false if one is still running after 20 s.
    bool settle() {
        for (int i = 0; i < 4000; ++i) {
            effect->updatePicture(1.0f / 60.0f);
            if (!effect->pictureJob) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    void upload(const PictureData& data) { effect->uploadPicture(data); }
    GLuint texture() const { return effect->pictureTexture; }
    std::uint32_t layer() const { return effect->pictureLayer; }
    std::uint32_t cellSize() const { return effect->pictureCellSize; }
    const std::string& label() const { return effect->pictureLabel; }
    std::weak_ptr<Moravelle::PictureJob> job() const { return effect->pictureJob; }
    const std::string& loadedPath() const { return effect->loadedPicturePath; }

    // Reads one mip level of one layer of the picture texture.
    std::vector<std::uint8_t> readLayer(int layerIndex, int level, int side, GLenum* status = nullptr) {
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(0x8D40 /* GL_FRAMEBUFFER */, fbo);
        glFramebufferTextureLayer(0x8D40, 0x8CE0 /* GL_COLOR_ATTACHMENT0 */, texture(), level, layerIndex);
        const GLenum s = glCheckFramebufferStatus(0x8D40);
        if (status) *status = s;
        std::vector<std::uint8_t> px(static_cast<std::size_t>(side) * side * 4);
        if (s == 0x8CD5 /* GL_FRAMEBUFFER_COMPLETE */) {
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        }
        glBindFramebuffer(0x8D40, 0);
        glDeleteFramebuffers(1, &fbo);
        return px;
    }

    static PictureData layers(int count, int side, std::vector<std::int32_t> delays) {
        PictureData d;
        d.cellSize = side;
        d.layerCount = count;
        d.pixels.resize(static_cast<std::size_t>(count) * side * side * 4);
        for (int l = 0; l < count; ++l)
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    std::uint8_t* p = &d.pixels[((static_cast<std::size_t>(l) * side + y) * side + x) * 4];
                    p[0] = static_cast<std::uint8_t>(40 * l + 10);
                    p[1] = static_cast<std::uint8_t>(y * 255 / (side - 1));  // rows in order
                    p[2] = 0;
                    p[3] = 255;
                }
        d.frameDelaysMs = std::move(delays);
        d.animated = count > 1;
        return d;
    }

    std::unique_ptr<Moravelle> effect;
    testimg::ScratchDir dir;
};

namespace {

TEST_F(PictureTextureTest, UploadIsAMipmappedArrayAndLeavesTheHostsUnitAlone) {
    glActiveTexture(GL_TEXTURE0 + 5);
    upload(layers(3, 64, {100, 100, 200}));
    ASSERT_NE(texture(), 0u);
    EXPECT_EQ(cellSize(), 64u);
    GLint unit = 0, bound = -1;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(unit, static_cast<GLint>(GL_TEXTURE0 + 5));
    glActiveTexture(GL_TEXTURE0 + 3);
    glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &bound);
    EXPECT_EQ(bound, 0);
    glActiveTexture(GL_TEXTURE0);

    for (int l = 0; l < 3; ++l) {
        const auto px = readLayer(l, 0, 64);
        EXPECT_EQ(px[0], 40 * l + 10) << "layer " << l;
        EXPECT_EQ(px[1], 0) << "first row of the data is the texture's first row";
        EXPECT_EQ(px[(63 * 64) * 4 + 1], 255);
    }
    // The whole chain exists: the 1 x 1 level is attachable and holds the average.
    GLenum status = 0;
    const auto tiny = readLayer(2, 6, 1, &status);
    EXPECT_EQ(status, 0x8CD5u);
    EXPECT_NEAR(tiny[0], 90, 1);
    EXPECT_NEAR(tiny[1], 128, 2);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

TEST_F(PictureTextureTest, EmptyDataOnlyDeletesTheTexture) {
    upload(layers(2, 64, {50, 70}));
    ASSERT_NE(texture(), 0u);
    upload(PictureData());
    EXPECT_EQ(texture(), 0u);
    EXPECT_EQ(cellSize(), 0u);
    effect->updatePicture(0.05f);
    EXPECT_EQ(layer(), 0u);
}

struct PlaybackCase {
    std::vector<std::int32_t> delays;
    float dt;
    std::vector<std::uint32_t> layers;  // after each call
};

class GifPlayback : public PictureTextureTest, public testing::WithParamInterface<PlaybackCase> {};

TEST_P(GifPlayback, ShowsEachLayerForItsDelay) {
    const PlaybackCase& c = GetParam();
    upload(layers(static_cast<int>(c.delays.size()), 64, c.delays));
    for (std::size_t i = 0; i < c.layers.size(); ++i) {
        effect->updatePicture(c.dt);
        EXPECT_EQ(layer(), c.layers[i]) << "call " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, GifPlayback,
                         testing::Values(
                             // 16.7 ms frames over 100, 100, 200 ms: five frames of layer 0 (to 83.5 ms),
                             // six of layer 1 (to 183.7), twelve of layer 2 (to 384.1), then layer 0 again.
                             PlaybackCase{{100, 100, 200}, 0.0167f, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2,
                                                                     2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0}},
                             // A long frame step skips layers instead of lagging: 250, 500 -> 100, 350, 600 -> 200.
                             PlaybackCase{{100, 100, 200}, 0.25f, {2, 1, 2, 2}},
                             PlaybackCase{{0, 0}, 0.0167f, {0, 0, 0}},  // zero cycle counts as 1 ms
                             PlaybackCase{{40}, 0.03f, {0, 0}}));

TEST_F(PictureTextureTest, DeinitDropsTheTextureAndTheNextInitLoadsAgain) {
    const std::string path = dir.write("a.png", testimg::encodePng(8, 4, std::vector<std::uint8_t>(8 * 4 * 4, 200)));
    setText(path);
    ASSERT_TRUE(settle());
    ASSERT_NE(texture(), 0u);
    EXPECT_EQ(label(), "Image File (8x4)");

    effect->deinitGL();
    EXPECT_EQ(texture(), 0u);
    EXPECT_EQ(loadedPath(), "");
    ASSERT_EQ(effect->initGL(ffgl::FFGLViewportStruct{0, 0, 64, 64}), ffgl::FF_SUCCESS);
    effect->updatePicture(0.0f);
    EXPECT_FALSE(job().expired()) << "a fresh load of the same file";
    ASSERT_TRUE(settle());
    EXPECT_NE(texture(), 0u);
    EXPECT_EQ(loadedPath(), path);
}

TEST_F(PictureTextureTest, ClosingWhileALoadRunsCancelsAndJoins) {
    setText(dir.write("big.gif", testimg::patternGif(
                                     400, 400, 60, {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9},
                                     [](std::size_t p, int i) { return static_cast<std::uint8_t>((p / 7 + i) & 3); })));
    effect->updatePicture(0.0f);
    std::weak_ptr<Moravelle::PictureJob> running = job();
    ASSERT_FALSE(running.expired());
    effect->deinitGL();
    effect.reset();  // cancels, joins the thread at its next polling point
    EXPECT_TRUE(running.expired());
}

}  // namespace
