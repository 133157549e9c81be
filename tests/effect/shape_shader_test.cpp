// The shape program read back from a framebuffer: shapes, anti-aliased edges,
// glow, relief, bubbles, the user's picture and hiding behind the head.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>

#include "offline_host/host_gl.h"
#include "tests/effect/moravelle_probe.h"
#include "tests/gl_test_support.h"

namespace {

constexpr int kSide = 128;
constexpr float kMid = 64.0f;

struct Picture {
    std::vector<std::uint8_t> px;
    int alpha(int x, int y) const { return px[static_cast<size_t>((y * kSide + x) * 4 + 3)]; }
    const std::uint8_t* at(int x, int y) const { return &px[static_cast<size_t>((y * kSide + x) * 4)]; }
};

class ShapeShader : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        effect = std::make_unique<Moravelle>();
        probe = std::make_unique<MoravelleProbe>(*effect);
        ASSERT_TRUE(effect->initGL({0, 0, kSide, kSide}));
        target = offline_host::makeTarget(kSide, kSide);
        probe->set(effect->pGlow, 0.0f);
    }
    void TearDown() override {
        offline_host::destroy(target);
        effect->deinitGL();
        probe.reset();
        effect.reset();
        GlTest::TearDown();
    }
    // Draws one item at the centre onto a cleared target.
    Picture drawOne(int shape, float size, bool back = false, const float rgb[3] = nullptr) {
        static const float white[3] = {1.0f, 1.0f, 1.0f};
        probe->clear();
        probe->emitItem(kMid, kMid, size, 0.0f, shape, back, 0, 1.0f, rgb ? rgb : white, 1.0f);
        return drawList();
    }
    Picture drawList() {
        offline_host::destroy(target);
        target = offline_host::makeTarget(kSide, kSide);
        probe->draw(target.framebuffer, kSide, kSide, head, headRoll);
        EXPECT_EQ(fxgl::glGetError(), 0u);
        return {offline_host::readPixels(target.framebuffer, kSide, kSide)};
    }
    // The pixel under local coordinates (lx, ly) of an item of this size at the centre.
    static int px(float local, float size) { return static_cast<int>(std::floor(kMid + local * size)); }

    std::unique_ptr<Moravelle> effect;
    std::unique_ptr<MoravelleProbe> probe;
    offline_host::HostTexture target;
    float head[32] = {};
    float headRoll[8] = {};
};

// Shape builds for some shapes only pay where every branch of a fragment runs.
TEST(ShapePrograms, VariantsOnlyForRenderersThatShadeOnTheProcessor) {
    struct Case {
        const char* renderer;
        bool variants;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"zink (llvmpipe (LLVM 15.0.6, 256 bits))", true},
        {"softpipe", true},
        {"Google SwiftShader", true},
        {"Apple Software Renderer", true},
        {"D3D12 (Microsoft Basic Render Driver)", true},
        {"AMD Radeon RX 6800 (radeonsi, navi21, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
        {"NVIDIA GeForce RTX 3080/PCIe/SSE2", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"Apple M1", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(moravelle::ShapePrograms::runsEveryBranch(c.renderer), c.variants)
            << (c.renderer ? c.renderer : "null");
}

// Only the builds a show asks for are made, one a frame, and the build with
// every shape draws until then.
TEST_F(ShapeShader, CheaperBuildsAreMadeOneAFrameAsFramesFirstAskForThem) {
    const unsigned heart = moravelle::shapeBit(0), sparkle = moravelle::shapeBit(2);
    const std::uint32_t every = probe->programForShapes(0xFFu);
    ASSERT_NE(every, 0u);
    ASSERT_TRUE(moravelle::ShapePrograms::runsEveryBranch(
        reinterpret_cast<const char*>(fxgl::glGetString(fxgl::GL_RENDERER))));  // the test renderer
    EXPECT_EQ(probe->shapeBuildsMade(), 2);  // every shape, and the picture's, warmed up with the instance
    EXPECT_NE(probe->programForShapes(moravelle::kPictureBit), every);
    EXPECT_FALSE(probe->buildOneWantedShape());

    // Hearts, then hearts with sparkles, asked for in one frame: the build
    // with every shape draws both, and each later frame makes one of them.
    EXPECT_EQ(probe->programForShapes(heart), every);
    EXPECT_EQ(probe->programForShapes(heart | sparkle), every);
    EXPECT_TRUE(probe->buildOneWantedShape());
    EXPECT_EQ(probe->shapeBuildsMade(), 3);
    const std::uint32_t hearts = probe->programForShapes(heart);
    EXPECT_NE(hearts, every);
    EXPECT_EQ(probe->programForShapes(heart | sparkle), every);
    EXPECT_TRUE(probe->buildOneWantedShape());
    const std::uint32_t love = probe->programForShapes(heart | sparkle);
    EXPECT_NE(love, every);
    EXPECT_NE(love, hearts);
    EXPECT_FALSE(probe->buildOneWantedShape());
    EXPECT_EQ(probe->shapeBuildsMade(), 4);

    // A set no cheaper build holds stays with the build with every shape.
    EXPECT_EQ(probe->programForShapes(0xFFu & ~moravelle::kPictureBit), every);
    EXPECT_FALSE(probe->buildOneWantedShape());
}

// A frame is drawn by the smallest build of the shape program that has all
// of its shapes: each must draw a shape exactly as the build with every shape.
// Companions far off the target only decide which build draws.
TEST_F(ShapeShader, EveryBuildDrawsAShapeAsTheBuildWithEveryShapeDoes) {
    probe->set(effect->pGlow, 1.2f);
    probe->set(effect->pPuffy, 1.0f);
    const float headNearItem[4] = {kMid + 12.0f, kMid, 18.0f, 24.0f};
    std::copy(headNearItem, headNearItem + 4, head);
    const auto draw = [&](int shape, std::initializer_list<int> companions) {
        static const float tint[3] = {1.0f, 0.4f, 0.7f};
        probe->clear();
        probe->emitItem(kMid, kMid, 34.0f, 0.3f, shape, true, 0, 1.0f, tint, 0.9f);
        for (int c : companions) probe->emitItem(-900.0f, -900.0f, 10.0f, 0.0f, c, false, 0, 2.0f, tint, 1.0f);
        // The first draw of a set notes the build it lacks; the second is drawn by it.
        drawList();
        while (probe->buildOneWantedShape()) {
        }
        return drawList();
    };
    // Shape code 7 is unknown to the program: a butterfly.
    for (int shape : {0, 1, 2, 3, 4, 5, 6, 7}) {
        SCOPED_TRACE(shape);
        const Picture every = draw(shape, {4, 6});
        ASSERT_GT(every.alpha(64, 64) + every.alpha(64, 40), 0);  // something drawn
        for (const auto& companions : {std::initializer_list<int>{}, {2}, {0, 3, 5}}) {
            const Picture smaller = draw(shape, companions);
            int differing = 0;
            for (size_t i = 0; i < every.px.size(); ++i) differing += every.px[i] != smaller.px[i];
            EXPECT_EQ(differing, 0) << "with " << companions.size() << " companions";
        }
    }
}

TEST_F(ShapeShader, HeartHasItsPointAtTheBottomAndLobesAtTheTop) {
    const float s = 40.0f;
    const Picture p = drawOne(0, s);
    struct Probe {
        float lx, ly;
        bool inside;
    } probes[] = {
        {0.0f, -0.75f, true}, {-0.5f, -0.75f, false}, {0.5f, -0.75f, false},  // the point
        {-0.45f, 0.8f, true}, {0.45f, 0.8f, true},    {0.0f, 0.9f, false},    // lobes and the notch
        {0.0f, 0.0f, true},   {0.0f, -0.95f, false},
    };
    for (const Probe& q : probes)
        EXPECT_EQ(p.alpha(px(q.lx, s), px(q.ly, s)), q.inside ? 255 : 0) << q.lx << ", " << q.ly;
}

TEST_F(ShapeShader, WithoutGlowNothingShowsBeyondTheAntiAliasedEdge) {
    const float s = 30.0f, radius = 0.8f * s;  // a bubble is a circle of radius 0.8
    const Picture p = drawOne(4, s);
    int edge = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const float d = std::hypot(x + 0.5f - kMid, y + 0.5f - kMid) - radius;
            if (d > 1.5f) {
                ASSERT_EQ(p.alpha(x, y), 0) << x << ", " << y;
                ASSERT_EQ(p.at(x, y)[0], 0) << x << ", " << y;
            } else if (d > -1.5f && p.alpha(x, y) > 0 && p.alpha(x, y) < 230) {
                ++edge;
            }
        }
    EXPECT_GT(edge, 100);  // a soft rim all the way round, not a hard step
}

TEST_F(ShapeShader, GlowReachesTowardTheQuadBorderAndFadesBeforeIt) {
    probe->set(effect->pGlow, 1.5f);
    const float s = 30.0f;
    const Picture p = drawOne(4, s);
    const int row = static_cast<int>(kMid);
    EXPECT_GT(p.alpha(px(1.0f, s), row), 8);  // just outside the bubble
    EXPECT_GT(p.alpha(px(1.0f, s), row), p.alpha(px(1.4f, s), row));
    EXPECT_GT(p.alpha(px(1.4f, s), row), 0);
    EXPECT_LE(p.alpha(px(1.88f, s), row), 1);  // faded out at the border
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            if (std::fabs(x + 0.5f - kMid) > 1.9f * s + 1.0f || std::fabs(y + 0.5f - kMid) > 1.9f * s + 1.0f) {
                ASSERT_EQ(p.alpha(x, y), 0) << x << ", " << y;
            }
        }
}

TEST_F(ShapeShader, BubbleIsClearInTheMiddleAndSolidAtTheRim) {
    const float s = 40.0f;
    const Picture p = drawOne(4, s);
    EXPECT_NEAR(p.alpha(px(0.0f, s), px(0.0f, s)), 64, 2);
    EXPECT_NEAR(p.alpha(px(0.4f, s), px(0.0f, s)), 64, 2);
    EXPECT_GT(p.alpha(px(0.75f, s), px(0.0f, s)), 225);
}

TEST_F(ShapeShader, BackItemsHideBehindTheHeadFrontItemsDoNot) {
    const float s = 30.0f;
    const float front = drawOne(0, s, false).alpha(64, 64);
    ASSERT_EQ(front, 255);
    head[0] = kMid;
    head[1] = kMid;
    head[2] = 40.0f;
    head[3] = 50.0f;
    struct Case {
        float occlude;
        bool back;
        int alpha;
    } cases[] = {{1.0f, true, 0}, {0.5f, true, 128}, {0.0f, true, 255}, {1.0f, false, 255}};
    for (const Case& c : cases) {
        probe->set(effect->pHideBehindHead, c.occlude);
        EXPECT_NEAR(drawOne(0, s, c.back).alpha(64, 64), c.alpha, 1) << c.occlude << " " << c.back;
    }
    // Outside the ellipse a back item is whole.
    probe->set(effect->pHideBehindHead, 1.0f);
    head[0] = 10.0f;
    head[1] = 10.0f;
    head[2] = head[3] = 5.0f;
    EXPECT_EQ(drawOne(0, s, true).alpha(64, 64), 255);
}

TEST_F(ShapeShader, HeadEllipseFollowsRollAndHasAtLeastOnePixelRadius) {
    probe->set(effect->pHideBehindHead, 1.0f);
    const float s = 50.0f;
    // A tall narrow head turned by a quarter: it now hides a wide band.
    head[0] = kMid;
    head[1] = kMid;
    head[2] = 6.0f;
    head[3] = 60.0f;
    headRoll[0] = 1.5707963f;
    Picture p = drawOne(4, s, true);
    EXPECT_EQ(p.alpha(px(0.75f, s), 64), 0);
    EXPECT_GT(p.alpha(64, px(0.75f, s)), 200);
    // Radii of 0 count as 1: only the very centre pixel is hidden.
    headRoll[0] = 0.0f;
    head[2] = head[3] = 0.0f;
    p = drawOne(4, s, true);
    EXPECT_EQ(p.alpha(64, 64), 0);
    EXPECT_GT(p.alpha(67, 64), 40);
}

TEST_F(ShapeShader, UnknownShapeCodesDrawAButterfly) {
    const std::vector<std::uint8_t> butterfly = drawOne(6, 40.0f).px;
    EXPECT_NE(butterfly, drawOne(5, 40.0f).px);
    for (int code : {7, 8, 12, 200}) EXPECT_EQ(drawOne(code, 40.0f).px, butterfly) << code;
}

TEST_F(ShapeShader, SparklesGetNoReliefWhateverPuffySays) {
    probe->set(effect->pPuffy, 0.0f);
    const auto flatSparkle = drawOne(2, 40.0f).px;
    const auto flatHeart = drawOne(0, 40.0f).px;
    probe->set(effect->pPuffy, 1.0f);
    EXPECT_EQ(drawOne(2, 40.0f).px, flatSparkle);
    EXPECT_NE(drawOne(0, 40.0f).px, flatHeart);
}

TEST_F(ShapeShader, PillowLightComesFromTheUpperLeft) {
    const float s = 50.0f;
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    // Flower petals point at 0, 72, 144, 216 and 288 degrees; near its tip the
    // up-left petal faces the light, the down-right one faces away.
    const int litX = px(-0.647f, s), litY = px(0.470f, s), shadedX = px(0.247f, s), shadedY = px(-0.761f, s);
    probe->set(effect->pPuffy, 1.0f);
    Picture p = drawOne(3, s, false, grey);
    EXPECT_GT(p.at(litX, litY)[0], p.at(shadedX, shadedY)[0] + 60);
    probe->set(effect->pPuffy, 0.0f);
    p = drawOne(3, s, false, grey);
    EXPECT_NEAR(p.at(litX, litY)[0], 128, 1);
    EXPECT_NEAR(p.at(shadedX, shadedY)[0], 128, 1);
}

class PictureItems : public ShapeShader {
protected:
    void SetUp() override {
        ShapeShader::SetUp();
        // A 40 x 40 picture centred in a 64-texel layer (0.625 of it), first row
        // on top: red and green above, blue and white below.
        PictureData d;
        d.cellSize = 64;
        d.layerCount = 1;
        d.width = d.height = 40;
        d.frameDelaysMs = {0};
        d.pixels.assign(64 * 64 * 4, 0);
        for (int y = 12; y < 52; ++y)
            for (int x = 12; x < 52; ++x) {
                std::uint8_t* t = &d.pixels[static_cast<size_t>((y * 64 + x) * 4)];
                const bool top = y < 32, left = x < 32;
                const std::uint8_t c[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
                const int q = (top ? 0 : 2) + (left ? 0 : 1);
                t[0] = c[q][0];
                t[1] = c[q][1];
                t[2] = c[q][2];
                t[3] = 255;
            }
        probe->uploadPicture(d);
        ASSERT_TRUE(probe->hasPicture());
    }
};

TEST_F(PictureItems, OriginalShowsThePicturesOwnColoursUpright) {
    const float s = 40.0f;
    const Picture p = drawOne(9, s);
    struct Probe {
        float lx, ly;
        std::uint8_t rgba[4];
    } probes[] = {
        {-0.5f, 0.5f, {255, 0, 0, 255}},     {0.5f, 0.5f, {0, 255, 0, 255}}, {-0.5f, -0.5f, {0, 0, 255, 255}},
        {0.5f, -0.5f, {255, 255, 255, 255}}, {0.0f, 1.5f, {0, 0, 0, 0}},  // outside the picture, no glow
    };
    for (const Probe& q : probes)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(p.at(px(q.lx, s), px(q.ly, s))[c], q.rgba[c], 3) << q.lx << ", " << q.ly << " channel " << c;
}

TEST_F(PictureItems, SolidColourIsTheSilhouetteInTheItemColourTintMultiplies) {
    const float s = 40.0f;
    const float rgb[3] = {0.2f, 0.6f, 1.0f};
    probe->set(effect->pImageColors, 2.0f);
    Picture p = drawOne(9, s, false, rgb);
    for (float lx : {-0.5f, 0.5f}) {
        const std::uint8_t* t = p.at(px(lx, s), px(0.5f, s));
        EXPECT_NEAR(t[0], 51, 2);
        EXPECT_NEAR(t[1], 153, 2);
        EXPECT_NEAR(t[2], 255, 2);
    }
    probe->set(effect->pImageColors, 1.0f);
    p = drawOne(9, s, false, rgb);
    const std::uint8_t* white = p.at(px(0.5f, s), px(-0.5f, s));
    EXPECT_NEAR(white[0], 61, 2);
    EXPECT_NEAR(white[1], 184, 2);
    EXPECT_EQ(white[2], 255);
    EXPECT_NEAR(p.at(px(-0.5f, s), px(0.5f, s))[1], 0, 2);  // red quadrant has no green to tint
}

TEST_F(PictureItems, GlowAroundThePictureComesFromItsBlurredSilhouette) {
    probe->set(effect->pGlow, 1.5f);
    const float s = 40.0f;
    const float rgb[3] = {1.0f, 0.3f, 0.78f};
    const Picture p = drawOne(9, s, false, rgb);
    const int row = px(0.0f, s);
    EXPECT_GT(p.alpha(px(1.1f, s), row), 10);  // just beside the picture
    EXPECT_GT(p.alpha(px(1.1f, s), row), p.alpha(px(1.6f, s), row));
    EXPECT_GT(p.at(px(1.1f, s), row)[0], p.at(px(1.1f, s), row)[1]);  // tinted by the item colour
}

// A long GIF lies in several pages; whatever page holds the frame of the
// moment, every item draws that frame.
TEST_F(ShapeShader, EachFrameOfALongGifIsDrawnFromThePageThatHoldsIt) {
    constexpr int kCell = 128, kLayers = 30;
    const auto colourOf = [](int layer) { return std::array<int, 3>{8 * layer, 255 - 8 * layer, (37 * layer) & 255}; };
    PictureData d;
    d.cellSize = kCell;
    d.layerCount = kLayers;
    d.animated = true;
    d.frameDelaysMs.assign(kLayers, 100);
    d.pixels.resize(static_cast<std::size_t>(kLayers) * kCell * kCell * 4);
    for (int l = 0; l < kLayers; ++l)
        for (std::size_t t = 0; t < static_cast<std::size_t>(kCell) * kCell; ++t) {
            std::uint8_t* p = &d.pixels[(static_cast<std::size_t>(l) * kCell * kCell + t) * 4];
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(colourOf(l)[c]);
            p[3] = 255;
        }
    ASSERT_TRUE(probe->uploadPicture(d));
    const PicturePages& pages = probe->picturePages();
    ASSERT_GT(pages.textures.size(), 2u) << "the picture takes several pages";
    ASSERT_GT(pages.layersPerPage, 1u) << "pages of a few layers each, for this size";

    struct Case {
        float dt;   // seconds played since the case before
        int layer;  // the frame shown then
    };
    const std::uint32_t lastOfFirstPage = pages.layersPerPage - 1;
    const Case cases[] = {
        {0.05f, 0},
        {0.1f * static_cast<float>(lastOfFirstPage), static_cast<int>(lastOfFirstPage)},
        {0.1f, static_cast<int>(lastOfFirstPage) + 1},  // first of the second page
        {1.0f, static_cast<int>(lastOfFirstPage) + 11},
        {(kLayers - 1) * 0.1f - 0.1f * static_cast<float>(lastOfFirstPage + 11), kLayers - 1},  // the last page
        {0.1f, 0},                                                                              // and round again
    };
    for (const Case& c : cases) {
        effect->updatePicture(c.dt);
        const Picture p = drawOne(9, 30.0f);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(p.at(64, 64)[ch], colourOf(c.layer)[ch], 2) << "frame " << c.layer << " channel " << ch;
    }
}

}  // namespace
