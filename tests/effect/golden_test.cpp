// The effect's look, frozen: each layout (and the user's picture as the shape)
// rendered through plugMain at a fixed time step around injected faces and
// compared with a stored picture in tests/effect/golden.
// Regenerate them with tools/update_goldens.sh after an intended change.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "offline_host/host_gl.h"
#include "tests/effect/golden_image.h"
#include "tests/effect/linked_plugin_fixture.h"
#include "tests/effect/moravelle_probe.h"
#include "tests/picture/picture_test_images.h"

namespace {

constexpr int kW = 192, kH = 128;

struct Look {
    const char* name;
    float layout, shape, colors;
};
void PrintTo(const Look& look, std::ostream* os) { *os << look.name; }

class Golden : public LinkedLayerTest, public ::testing::WithParamInterface<Look> {
protected:
    void SetUp() override {
        LinkedLayerTest::SetUp();
        // A quiet backdrop with some structure, so that blending shows.
        std::vector<std::uint8_t> px(static_cast<size_t>(kW) * kH * 4);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                std::uint8_t* p = &px[static_cast<size_t>((y * kW + x) * 4)];
                p[0] = static_cast<std::uint8_t>(20 + x / 4);
                p[1] = static_cast<std::uint8_t>(30 + y / 3);
                p[2] = static_cast<std::uint8_t>(((x / 16 + y / 16) % 2) ? 70 : 55);
                p[3] = 255;
            }
        openLayer(kW, kH, px);
        if (HasFatalFailure()) return;
        // Two faces: one tilted and turned, one smaller and upright.
        fx::FaceTrack a = faceAt(0.3f, 0.42f, 0.22f, 0.36f, 0.25f, 0.3f);
        fx::FaceTrack b = faceAt(0.72f, 0.45f, 0.17f, 0.28f, -0.1f, -0.2f);
        const fx::FaceTrack faces[2] = {a, b};
        effectOf(instance).injectFaces(faces, 2);
        set("Glow", 1.0f);
        set("Extra Sparkles", 0.5f);
        set("Count", 8.0f);
    }
    void set(const char* name, float value) { ASSERT_TRUE(setParam(host.paramIndex(name), value)) << name; }
    // Frames at 1/60 s (the free-running beat at 120 bpm falls on frame 30).
    golden::Image render(int frames) {
        for (int i = 0; i < frames; ++i) EXPECT_TRUE(frame());
        return golden::fromGl(pixels(), kW, kH);
    }
};

TEST_P(Golden, MatchesTheReferencePicture) {
    const Look& look = GetParam();
    set("Layout", look.layout);
    set("Shape", look.shape);
    set("Colors", look.colors);
    const std::string why = golden::check(look.name, render(60));
    EXPECT_TRUE(why.empty()) << why;
}

INSTANTIATE_TEST_SUITE_P(Layouts, Golden,
                         ::testing::Values(Look{"halo_ring_hearts", 0, 0, 0}, Look{"crown_stars_gold", 1, 1, 2},
                                           Look{"orbit_party_rainbow", 2, 8, 3}, Look{"float_up_love_mix_red", 3, 7, 1},
                                           Look{"beat_burst_butterflies_purple", 4, 6, 5}),
                         [](const ::testing::TestParamInfo<Look>& look) { return std::string(look.param.name); });

// The user's picture as the shape: a small PNG with transparent corners.
TEST_F(Golden, CustomImageOnAHaloRing) {
    testimg::ScratchDir dir;
    const int s = 24;
    testimg::Bytes rgba(static_cast<size_t>(s) * s * 4, 0);
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) {
            const float dx = x - 11.5f, dy = y - 11.5f;
            if (dx * dx + dy * dy > 11.5f * 11.5f) continue;  // a round picture
            std::uint8_t* p = &rgba[static_cast<size_t>((y * s + x) * 4)];
            p[0] = y < s / 2 ? 250 : 40;
            p[1] = x < s / 2 ? 200 : 60;
            p[2] = static_cast<std::uint8_t>(40 + 8 * x);
            p[3] = 255;
        }
    const std::string path = dir.write("badge.png", testimg::encodePng(s, s, rgba));
    ASSERT_TRUE(host.setText(instance, host.paramIndex("Image File"), path.c_str()));
    set("Shape", 9.0f);
    set("Image Colors", 0.0f);
    // Frames with the clock standing still until the picture is up: the
    // motion clock does not move while the load runs.
    MoravelleProbe probe(effectOf(instance));
    for (int i = 0; i < 2000 && !probe.hasPicture(); ++i) {
        ASSERT_TRUE(host.processFrame(instance, input.texture, kW, kH, output.framebuffer));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(probe.hasPicture());
    const std::string why = golden::check("halo_ring_custom_image", render(60));
    EXPECT_TRUE(why.empty()) << why;
}

}  // namespace
