// The user's picture driven through the effect that holds it in a real OpenGL context: the pages
// of textures it uploads, running out of memory, GIF playback, teardown with the context, and closing while a load
// runs.
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "effect/moravelle.h"
#include "fx/gl.h"
#include "fx/thread_reaper.h"
#include "offline_host/host_gl.h"
#include "tests/gl_test_support.h"
#include "tests/picture/picture_test_images.h"

using namespace fxgl;

class PictureTextureTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        effect = std::make_unique<Moravelle>();
        ASSERT_TRUE(effect->initGL({0, 0, 64, 64}));
    }
    void TearDown() override {
        if (effect) effect->deinitGL();
        effect.reset();
        GlTest::TearDown();
    }

    void setText(const std::string& text) {
        ASSERT_TRUE(effect->setTextParameter(static_cast<std::uint32_t>(effect->pImageFile), text.c_str()));
    }
    // Frames until no load or upload is running; false if one still is after 20 s.
    bool settle() {
        for (int i = 0; i < 4000; ++i) {
            effect->updatePicture(1.0f / 60.0f);
            if (!picture().busy()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    bool upload(const PictureData& data) { return picture().uploadWhole(data); }
    // Chooses `path` and lets its load finish without collecting it; null when no
    // load started or it is still running after 20 s.
    std::shared_ptr<PictureJob> loadUncollected(const std::string& path) {
        setText(path);
        effect->updatePicture(0.0f);
        std::shared_ptr<PictureJob> started = picture().runningJob();
        for (int i = 0; started && !started->done.load() && i < 4000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return started && started->done.load() ? started : nullptr;
    }
    // A picture shown through a real load; answers its pages.
    std::vector<GLuint> show(const std::string& path) {
        setText(path);
        EXPECT_TRUE(settle());
        EXPECT_TRUE(shown()) << label();
        return pages().textures;
    }
    std::string stillPng(const char* name, int w, int h) {
        return dir.write(name,
                         testimg::encodePng(w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 200)));
    }
    std::string animatedGif(const char* name, int frames) {
        return dir.write(
            name, testimg::patternGif(8, 8, frames, {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9},
                                      [](std::size_t p, int i) { return static_cast<std::uint8_t>((p + i) & 3); }));
    }
    // A GIF whose load takes far longer than a frame.
    std::string slowGif(int frames = 60) {
        return dir.write("big.gif", testimg::patternGif(400, 400, frames, {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9},
                                                        [](std::size_t p, int i) {
                                                            return static_cast<std::uint8_t>((p / 7 + i) & 3);
                                                        }));
    }
    static GLint maxArrayLayers() {
        GLint n = 0;
        glGetIntegerv(0x88FF /* GL_MAX_ARRAY_TEXTURE_LAYERS */, &n);
        return n;
    }
    UserPicture& picture() { return effect->picture(); }
    const UserPicture& picture() const { return effect->picture(); }
    const PicturePages& pages() const { return picture().texturePages(); }
    bool shown() const { return !pages().empty(); }
    PictureUpload& pictureUpload() { return picture().upload(); }
    void beginUpload(PictureData&& data, const std::string& shownLabel) {
        picture().beginUpload(std::move(data), shownLabel);
    }
    std::uint32_t layer() const { return picture().playingLayer(); }
    std::uint32_t cellSize() const { return picture().cellSize(); }
    const std::string& label() const { return picture().pictureLabel(); }
    std::weak_ptr<PictureJob> job() const { return picture().runningJob(); }
    const std::string& loadedPath() const { return picture().loadedPath(); }

    // Reads one mip level of one layer of the picture, from the page that holds it.
    std::vector<std::uint8_t> readLayer(int layerIndex, int level, int side, GLenum* status = nullptr) {
        const auto l = static_cast<std::uint32_t>(layerIndex);
        return readTexture(pages().textureOf(l), level, side, side, static_cast<GLint>(pages().layerInPage(l)), status);
    }
    // Reads one level of one layer of any picture texture.
    static std::vector<std::uint8_t> readTexture(GLuint texture, int level, int width, int height, GLint layer = 0,
                                                 GLenum* status = nullptr) {
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(0x8D40 /* GL_FRAMEBUFFER */, fbo);
        glFramebufferTextureLayer(0x8D40, 0x8CE0 /* GL_COLOR_ATTACHMENT0 */, texture, level, layer);
        const GLenum s = glCheckFramebufferStatus(0x8D40);
        if (status) *status = s;
        std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        if (s == 0x8CD5 /* GL_FRAMEBUFFER_COMPLETE */) {
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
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
                    p[2] = static_cast<std::uint8_t>(l);                     // which layer, for pictures of many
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

TEST_F(PictureTextureTest, UploadIsAMipmappedArrayAndLeavesItsUnitEmpty) {
    glActiveTexture(GL_TEXTURE0 + 5);
    upload(layers(3, 64, {100, 100, 200}));
    ASSERT_TRUE(shown());
    EXPECT_EQ(pages().textures.size(), 1u) << "a small picture is one page";
    EXPECT_EQ(cellSize(), 64u);
    GLint unit = 0, bound = -1;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(unit, static_cast<GLint>(GL_TEXTURE0)) << "the unit the frame's passes expect";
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

// A picture too large for one page lies in several, each a run of consecutive
// layers with its whole mip chain: every layer's pixels are in its page.
TEST_F(PictureTextureTest, ALargePictureLiesInPagesOfWholeLayers) {
    constexpr int kLayers = 40, kCell = 128, kTopLevel = 7;
    ASSERT_TRUE(upload(layers(kLayers, kCell, std::vector<std::int32_t>(kLayers, 40))));
    const std::vector<GLuint>& textures = pages().textures;
    const std::uint32_t perPage = pages().layersPerPage;
    ASSERT_GT(textures.size(), 1u);
    ASSERT_GT(perPage, 1u) << "pages of a few layers each, for this size";
    EXPECT_EQ(textures.size(), (kLayers + perPage - 1) / perPage);
    EXPECT_EQ(std::set<GLuint>(textures.begin(), textures.end()).size(), textures.size());
    for (int l = 0; l < kLayers; ++l) {
        const auto px = readLayer(l, 0, kCell);
        EXPECT_EQ(px[2], l) << "layer " << l;
        EXPECT_EQ(px[1], 0) << "layer " << l;
        EXPECT_EQ(px[(static_cast<std::size_t>(kCell - 1) * kCell) * 4 + 1], 255) << "layer " << l;
        GLenum status = 0;
        const auto tiny = readLayer(l, kTopLevel, 1, &status);
        EXPECT_EQ(status, 0x8CD5u) << "the 1 x 1 level of layer " << l;
        EXPECT_EQ(tiny[2], l) << "layer " << l;
    }
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

// More layers than one array texture may hold are only more pages.
TEST_F(PictureTextureTest, MoreLayersThanATextureMayHoldAreMorePages) {
    const GLint many = maxArrayLayers() + 1;
    ASSERT_GT(many, 1);
    ASSERT_TRUE(upload(layers(many, 2, std::vector<std::int32_t>(static_cast<std::size_t>(many), 10))));
    EXPECT_GE(pages().textures.size(), 2u);
    GLenum status = 0;
    const auto last = readLayer(many - 1, 0, 2, &status);
    EXPECT_EQ(status, 0x8CD5u);
    EXPECT_EQ(last[3], 255) << "the last layer's pixels are in";
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

// A still of the largest cell goes into three pages, none of them a large
// allocation: its levels from the second on, and its finest level in two
// halves of rows that share the two middle rows.
TEST_F(PictureTextureTest, ALargeStillIsSplitIntoThreeSmallPages) {
    constexpr int kCell = 1024, kRows = kCell / 2 + 1;
    PictureData still;
    still.cellSize = kCell;
    still.layerCount = 1;
    still.pixels.resize(static_cast<std::size_t>(kCell) * kCell * 4);
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x) {
            std::uint8_t* p = &still.pixels[(static_cast<std::size_t>(y) * kCell + x) * 4];
            p[0] = static_cast<std::uint8_t>(y & 255);  // the row, in two channels
            p[1] = static_cast<std::uint8_t>(y >> 8);
            p[2] = static_cast<std::uint8_t>(x & 1 ? 255 : 0);
            p[3] = 255;
        }
    ASSERT_TRUE(upload(still));
    ASSERT_TRUE(pages().split());
    ASSERT_EQ(pages().textures.size(), 3u);
    EXPECT_EQ(cellSize(), static_cast<std::uint32_t>(kCell));

    // Each texture's size and levels, and what that costs in memory.
    const struct {
        GLuint texture;
        int width, height, levels;
    } expected[] = {{pages().textures[0], 512, 512, 10},
                    {pages().fineHalf(0), kCell, kRows, 1},
                    {pages().fineHalf(1), kCell, kRows, 1}};
    for (const auto& e : expected) {
        glBindTexture(GL_TEXTURE_2D_ARRAY, e.texture);
        std::size_t bytes = 0;
        GLint w = 0, h = 0, next = 0;
        for (int level = 0; level < e.levels; ++level) {
            glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, level, GL_TEXTURE_WIDTH, &w);
            glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, level, GL_TEXTURE_HEIGHT, &h);
            if (level == 0) {
                EXPECT_EQ(w, e.width);
                EXPECT_EQ(h, e.height);
            }
            bytes += static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
        }
        glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, e.levels, GL_TEXTURE_WIDTH, &next);
        EXPECT_EQ(next, 0) << "no level past the last";
        EXPECT_LE(bytes, 2200u * 1024u) << "a page of at most about 2 MB";
    }
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);

    // The halves hold rows 0-512 and 511-1023; the first page the picture's
    // second level (2 x 2 means: every other column's 0 and 255 average out)
    // down to its 1 x 1 level.
    const auto rowOf = [](const std::vector<std::uint8_t>& px, int width, int row) {
        const std::uint8_t* p = &px[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) * 4];
        return p[0] + 256 * p[1];
    };
    const std::vector<std::uint8_t> first = readTexture(pages().fineHalf(0), 0, kCell, kRows);
    const std::vector<std::uint8_t> last = readTexture(pages().fineHalf(1), 0, kCell, kRows);
    for (const int row : {0, 300, 511, 512}) EXPECT_EQ(rowOf(first, kCell, row), row);
    for (const int row : {0, 1, 200, 512}) EXPECT_EQ(rowOf(last, kCell, row), 511 + row);
    const std::vector<std::uint8_t> second = readTexture(pages().textures[0], 0, 512, 512);
    EXPECT_NEAR(second[(100 * 512 + 7) * 4 + 2], 128, 1);
    EXPECT_NEAR(rowOf(second, 512, 100), 201, 1) << "rows 200 and 201 averaged";
    GLenum status = 0;
    readTexture(pages().textures[0], 9, 1, 1, 0, &status);
    EXPECT_EQ(status, 0x8CD5u) << "the 1 x 1 level is there";
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

// A page that cannot be allocated (video memory ran out) drops the whole new
// picture: no page of it is kept, and dropping it raises no error of its own.
TEST_F(PictureTextureTest, APageThatCannotBeMadeDropsThePictureAndLeavesNoError) {
    const std::set<std::uint32_t> before = offline_host::liveGlObjects()["texture"];
    const struct {
        PictureData picture;
        int failing;
    } cases[] = {{layers(40, 256, std::vector<std::int32_t>(40, 10)), 0},
                 {layers(40, 256, std::vector<std::int32_t>(40, 10)), 2},
                 {layers(1, 1024, {0}), 0},  // a large still: its three pages
                 {layers(1, 1024, {0}), 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture.layerCount << " layers, page " << c.failing);
        pictureUpload().failPageForTests(c.failing);
        EXPECT_FALSE(upload(c.picture));
        EXPECT_FALSE(shown());
        EXPECT_EQ(cellSize(), 0u);
        EXPECT_FALSE(pictureUpload().active());
        EXPECT_EQ(offline_host::liveGlObjects()["texture"], before) << "the pages made before it are deleted";
        EXPECT_EQ(glGetError(), GL_NO_ERROR);
    }
}

// The same through a load: the label says so and the earlier picture goes too.
TEST_F(PictureTextureTest, OutOfMemoryLeavesNoPictureAndSaysSo) {
    const std::set<std::uint32_t> before = offline_host::liveGlObjects()["texture"];
    show(stillPng("shown.png", 8, 4));
    const std::string next = stillPng("next.png", 6, 6);
    std::shared_ptr<PictureJob> finished = loadUncollected(next);
    ASSERT_NE(finished, nullptr);
    ASSERT_TRUE(finished->ok);
    finished->result = layers(40, 256, std::vector<std::int32_t>(40, 10));
    finished.reset();
    pictureUpload().failPageForTests(2);
    effect->updatePicture(0.1f);
    for (int i = 0; i < 400 && pictureUpload().active(); ++i) effect->updatePicture(0.1f);
    effect->updatePicture(0.1f);
    EXPECT_EQ(label(), "Image File (out of memory)");
    EXPECT_FALSE(shown()) << "the earlier picture is gone too";
    EXPECT_EQ(layer(), 0u);
    EXPECT_TRUE(job().expired()) << "not retried while the text stays";
    EXPECT_EQ(loadedPath(), next);
    EXPECT_EQ(offline_host::liveGlObjects()["texture"], before);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

// An upload stopped half-way, whatever stops it, deletes the pages it made.
TEST_F(PictureTextureTest, AnUploadStoppedHalfWayDeletesItsPages) {
    const std::string path = stillPng("a.png", 8, 4);
    struct Case {
        const char* how;
        std::function<void()> stop;
    };
    const Case cases[] = {
        {"the text is cleared",
         [&] {
             setText("");
             effect->updatePicture(0.0f);
         }},
        {"another picture comes",
         [&] {
             beginUpload(layers(2, 8, {10, 10}), "next");
         }},
        {"the context goes", [&] { effect->deinitGL(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        show(path);
        beginUpload(layers(60, 256, std::vector<std::int32_t>(60, 10)), "Image File (GIF 60 frames)");
        for (int i = 0; i < 100 && pictureUpload().pages().textures.size() < 2; ++i) effect->updatePicture(0.0f);
        ASSERT_TRUE(pictureUpload().active()) << "still uploading";
        const std::vector<GLuint> made = pictureUpload().pages().textures;
        ASSERT_GE(made.size(), 2u);
        c.stop();
        for (const GLuint page : made) {
            EXPECT_FALSE(offline_host::isGlObject(offline_host::GlKind::Texture, page)) << page;
        }
        EXPECT_EQ(glGetError(), GL_NO_ERROR);
        if (!effect->isGLReady()) {
            ASSERT_TRUE(effect->initGL({0, 0, 64, 64}));
        }
        pictureUpload().cancel();
    }
}

// A host that enters the frame with an error of its own pending does not make
// a good upload fail, and gets its error back whether the upload works or not.
TEST_F(PictureTextureTest, AHostsPendingErrorDoesNotFailTheUploadAndStaysTheHosts) {
    for (const int failingPage : {-1, 0}) {
        SCOPED_TRACE(testing::Message() << "failing page " << failingPage);
        pictureUpload().failPageForTests(failingPage);
        offline_host::leaveHostGlError();  // an error in a core context, as some hosts do
        EXPECT_EQ(upload(layers(2, 32, {50, 70})), failingPage < 0);
        EXPECT_EQ(shown(), failingPage < 0);
        EXPECT_EQ(glGetError(), 0x0500u /* GL_INVALID_ENUM */) << "the host's error is left for the host";
        EXPECT_EQ(glGetError(), GL_NO_ERROR);
    }
}

TEST_F(PictureTextureTest, EmptyDataOnlyDeletesTheTexture) {
    upload(layers(2, 64, {50, 70}));
    ASSERT_TRUE(shown());
    upload(PictureData());
    EXPECT_FALSE(shown());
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
    const std::string path = stillPng("a.png", 8, 4);
    setText(path);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(shown());
    EXPECT_EQ(label(), "Image File (8x4)");

    effect->deinitGL();
    EXPECT_FALSE(shown());
    EXPECT_EQ(loadedPath(), "");
    ASSERT_TRUE(effect->initGL({0, 0, 64, 64}));
    effect->updatePicture(0.0f);
    EXPECT_FALSE(job().expired()) << "a fresh load of the same file";
    ASSERT_TRUE(settle());
    EXPECT_TRUE(shown());
    EXPECT_EQ(loadedPath(), path);
}

TEST_F(PictureTextureTest, WhileANewPictureLoadsTheOldOneKeepsPlaying) {
    const std::vector<GLuint> shownPages = show(animatedGif("three.gif", 3));  // 100 ms a frame
    setText(slowGif());
    std::vector<bool> layersSeen(3, false);
    for (int i = 0; i < 12; ++i) {
        effect->updatePicture(0.05f);
        EXPECT_EQ(pages().textures, shownPages);
        EXPECT_EQ(label(), "Image File (GIF 3 frames)");
        layersSeen.at(layer()) = true;
    }
    EXPECT_FALSE(job().expired()) << "the new load ran all along";
    EXPECT_EQ(layersSeen, std::vector<bool>(3, true));
}

TEST_F(PictureTextureTest, ACancelledLoadLeavesTheShownPictureAlone) {
    const std::string path = stillPng("a.png", 8, 4);
    const std::vector<GLuint> shownPages = show(path);
    setText(slowGif());
    effect->updatePicture(0.0f);
    std::weak_ptr<PictureJob> cancelled = job();
    ASSERT_FALSE(cancelled.expired());
    setText(path);  // back before it ends: cancelled
    ASSERT_TRUE(settle());
    EXPECT_TRUE(cancelled.expired());
    EXPECT_EQ(pages().textures, shownPages);
    EXPECT_EQ(label(), "Image File (8x4)");
    EXPECT_EQ(loadedPath(), path);
}

TEST_F(PictureTextureTest, AnOutdatedLoadLeavesTheShownPictureAlone) {
    const std::string path = stillPng("a.png", 8, 4);
    const std::vector<GLuint> shownPages = show(path);
    // The other load ends before the text changes back, so it is not cancelled,
    // only outdated when it is collected.
    std::shared_ptr<PictureJob> outdated = loadUncollected(stillPng("b.png", 5, 5));
    ASSERT_NE(outdated, nullptr);
    setText(path);
    effect->updatePicture(0.0f);
    EXPECT_FALSE(outdated->control.cancelled());
    EXPECT_TRUE(job().expired());
    EXPECT_EQ(pages().textures, shownPages);
    EXPECT_EQ(label(), "Image File (8x4)");
    EXPECT_EQ(loadedPath(), path);
}

TEST_F(PictureTextureTest, AFailedLoadRemovesTheEarlierPicture) {
    show(stillPng("a.png", 8, 4));
    setText(dir.path() + "/gone.png");
    ASSERT_TRUE(settle());
    EXPECT_FALSE(shown());
    EXPECT_EQ(cellSize(), 0u);
    EXPECT_EQ(label(), "Image File (not found)");
}

// The host tears the context down while a load runs and gives the effect a new
// one: the finished load is uploaded there, and no second load is started.
TEST_F(PictureTextureTest, ALoadRunningAcrossDeinitIsUploadedIntoTheNewContext) {
    const std::string path = slowGif(12);
    setText(path);
    effect->updatePicture(0.0f);
    std::weak_ptr<PictureJob> running = job();
    ASSERT_FALSE(running.expired());
    effect->deinitGL();
    context.destroy();
    ASSERT_TRUE(context.create()) << context.error();
    ASSERT_TRUE(effect->initGL({0, 0, 64, 64}));
    std::shared_ptr<PictureJob> same = running.lock();
    ASSERT_NE(same, nullptr) << "the load outlived the context";
    effect->updatePicture(0.0f);
    EXPECT_TRUE(same->done.load() || job().lock() == same) << "the running load is kept, not restarted";
    same.reset();
    ASSERT_TRUE(settle());
    EXPECT_EQ(label(), "Image File (GIF 12 frames)");
    EXPECT_EQ(loadedPath(), path);
    ASSERT_TRUE(shown());
    EXPECT_TRUE(offline_host::isGlObject(offline_host::GlKind::Texture, pages().textures[0]));
    int level = 0;  // the mip level 64 texels wide
    for (std::uint32_t side = cellSize(); side > 64; side /= 2) ++level;
    const auto px = readLayer(0, level, 64);
    EXPECT_EQ(px[(32 * 64 + 32) * 4 + 3], 255) << "the picture's centre is in the new context's texture";
}

// Everything the effect made in its context is gone after deinit.
TEST_F(PictureTextureTest, DeinitDeletesEveryObjectTheEffectMade) {
    // What the context holds without the effect: the host's own objects.
    effect->deinitGL();
    const offline_host::GlObjects before = offline_host::liveGlObjects();
    ASSERT_TRUE(effect->initGL({0, 0, 64, 64}));
    ASSERT_TRUE(upload(layers(40, 256, std::vector<std::int32_t>(40, 10))));
    const std::vector<GLuint> pictureTextures = pages().textures;
    ASSERT_GT(pictureTextures.size(), 1u);
    const offline_host::GlObjects made = offline_host::liveGlObjects();
    for (const GLuint page : pictureTextures) ASSERT_EQ(made.at("texture").count(page), 1u) << page;
    for (const char* kind : {"program", "vertex array"})
        ASSERT_GT(made.at(kind).size(), before.count(kind) ? before.at(kind).size() : 0u) << kind;
    effect->deinitGL();
    EXPECT_EQ(offline_host::liveGlObjects(), before) << "OpenGL objects left behind";
}

TEST_F(PictureTextureTest, ClosingWhileALoadRunsCancelsItAndTheReaperJoinsIt) {
    setText(slowGif());
    effect->updatePicture(0.0f);
    std::weak_ptr<PictureJob> running = job();
    ASSERT_FALSE(running.expired());
    effect->deinitGL();
    effect.reset();  // cancels; the thread ends at its next polling point
    fx::joinStoppedThreads();
    EXPECT_TRUE(running.expired()) << "the loading thread was joined and let its job go";
}

}  // namespace
