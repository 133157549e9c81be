// Telling a new shot from the same shot moved, lit otherwise or noisy, on
// captures made from the test photos as the tracker makes them (480 x 270).
// Distances when written: noise 0.004, strobe 0.08, a third of the light
// 0.015, pans 0.14 to 0.31 (worst at half a cell); new shots 0.95 to 1.07.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fx/face/shot_change.h"
#include "tests/face/face_photos.h"

namespace {

constexpr int kW = 480, kH = 270;

using Capture = std::vector<std::uint8_t>;

// The middle 16:9 band of a photo, nearest pixel, moved `shift` capture
// pixels to the right, its light scaled by `gain` (clipped as a camera
// clips) and with noise of +-`noise` levels.
Capture capture(const facetest::Photo& p, float gain = 1.0f, int shift = 0, int noise = 0) {
    Capture out(static_cast<size_t>(kW) * kH * 4);
    const float scale = static_cast<float>(p.picture.width) / kW;
    const float bottom = (static_cast<float>(p.picture.height) - scale * kH) / 2;
    std::uint32_t seed = 12345;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int sx =
                std::clamp(static_cast<int>((static_cast<float>(x - shift) + 0.5f) * scale), 0, p.picture.width - 1);
            const int sy =
                std::clamp(static_cast<int>(bottom + (static_cast<float>(y) + 0.5f) * scale), 0, p.picture.height - 1);
            const std::uint8_t* from =
                &p.picture
                     .rgba[(static_cast<size_t>(sy) * static_cast<size_t>(p.picture.width) + static_cast<size_t>(sx)) *
                           4];
            std::uint8_t* to = &out[(static_cast<size_t>(y) * kW + static_cast<size_t>(x)) * 4];
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const int n = noise ? static_cast<int>(seed >> 24) % (2 * noise + 1) - noise : 0;
                to[c] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(from[c] * gain + 0.5f) + n, 0, 255));
            }
            to[3] = 255;
        }
    return out;
}

class ShotChange : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(facetest::loadPhotos(QM_PHOTO_DIR, QM_TRUTH_JSON, photos, error)) << error;
        ASSERT_EQ(photos.size(), 6u);
    }
    std::vector<facetest::Photo> photos;
};

TEST_F(ShotChange, NewShotsAndTheSameShotOtherwise) {
    struct Case {
        const char* what;
        int from;  // photo index
        Capture (*next)(const std::vector<facetest::Photo>&);
        bool cut;
    } cases[] = {
        {"noise", 0, [](const auto& p) { return capture(p[0], 1.0f, 0, 4); }, false},
        {"a strobe, x2.2", 0, [](const auto& p) { return capture(p[0], 2.2f, 0, 4); }, false},
        {"the light at a third", 0, [](const auto& p) { return capture(p[0], 0.35f, 0, 4); }, false},
        {"a pan of 6 pixels", 0, [](const auto& p) { return capture(p[0], 1.0f, 6, 4); }, false},
        {"a pan of 36 pixels", 0, [](const auto& p) { return capture(p[0], 1.0f, 36, 4); }, false},
        {"another group, same framing", 0, [](const auto& p) { return capture(p[1], 1.0f, 0, 4); }, true},
        {"another group", 0, [](const auto& p) { return capture(p[2], 1.0f, 0, 4); }, true},
        {"a slideshow's next picture", 3, [](const auto& p) { return capture(p[5], 1.0f, 0, 4); }, true},
        {"a new shot in a strobe", 0, [](const auto& p) { return capture(p[1], 2.2f, 0, 4); }, true},
    };
    for (const Case& c : cases) {
        fx::ShotWatch watch;
        const Capture first = capture(photos[static_cast<size_t>(c.from)]);
        EXPECT_FALSE(watch.observe(first.data(), kW, kH).newShot) << "the first picture is no cut";
        const Capture next = c.next(photos);
        const fx::ShotReport r = watch.observe(next.data(), kW, kH);
        EXPECT_EQ(r.newShot, c.cut) << c.what << ": distance " << r.distance;
    }
}

TEST_F(ShotChange, ADarkFrameDecidesNothing) {
    // Black between two pictures: the next one is measured against the one
    // before the black, so a fade out and in is no cut, and a cut through
    // black is one.
    const Capture black(static_cast<size_t>(kW) * kH * 4, 0);
    for (const bool sameShot : {true, false}) {
        fx::ShotWatch watch;
        const Capture a = capture(photos[0]), b = capture(photos[sameShot ? 0 : 1], 1.0f, 0, 4);
        watch.observe(a.data(), kW, kH);
        EXPECT_FALSE(watch.observe(black.data(), kW, kH).newShot);
        EXPECT_FALSE(watch.observe(black.data(), kW, kH).newShot);
        EXPECT_EQ(watch.observe(b.data(), kW, kH).newShot, !sameShot);
    }
}

TEST_F(ShotChange, TinyOrMissingPicturesShowNoShot) {
    fx::ShotWatch watch;
    const Capture a = capture(photos[0]);
    watch.observe(a.data(), kW, kH);
    const std::uint8_t pixel[4] = {10, 200, 30, 255};
    EXPECT_FALSE(watch.observe(pixel, 1, 1).newShot);
    EXPECT_FALSE(watch.observe(nullptr, kW, kH).newShot);
    EXPECT_FALSE(watch.observe(a.data(), kW, kH).newShot) << "the reference is kept";
}

}  // namespace
