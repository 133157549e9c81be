// A large still is kept split over three textures (its levels from the second
// on, and its finest level in two halves of rows). Drawn at any size, from
// far larger than its texels to far smaller, it must look as it does kept in
// one texture: no seam across the middle, no step where the finest level
// fades out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "offline_host/host_gl.h"
#include "tests/effect/moravelle_probe.h"
#include "tests/gl_test_support.h"

namespace {

constexpr int kCell = 1024;
constexpr int kTarget = 640;

// A still with detail in every texel, and a transparent corner so that the
// glow around the picture shows too.
PictureData still() {
    PictureData d;
    d.cellSize = kCell;
    d.layerCount = 1;
    d.width = d.height = kCell;
    d.pixels.resize(static_cast<std::size_t>(kCell) * kCell * 4);
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x) {
            std::uint8_t* p = &d.pixels[(static_cast<std::size_t>(y) * kCell + x) * 4];
            const bool clear = x > 800 && y > 800;
            const auto a = static_cast<std::uint8_t>(clear ? 0 : 255);
            // Detail at the scale of one texel (which the second level
            // averages away), and a slow ramp; premultiplied.
            const unsigned hash = (static_cast<unsigned>(x) * 73856093u) ^ (static_cast<unsigned>(y) * 19349663u);
            p[0] = static_cast<std::uint8_t>(((x ^ y) & 1) * 255 & a);
            p[1] = static_cast<std::uint8_t>((hash >> 7) & a);
            p[2] = static_cast<std::uint8_t>((y / 4) & a);
            p[3] = a;
        }
    return d;
}

class SplitStill : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        effect = std::make_unique<Moravelle>();
        probe = std::make_unique<MoravelleProbe>(*effect);
        ASSERT_TRUE(effect->initGL({0, 0, kTarget, kTarget}));
        probe->set(effect->pGlow, 1.0f);
    }
    void TearDown() override {
        effect->deinitGL();
        probe.reset();
        effect.reset();
        GlTest::TearDown();
    }
    // The still drawn as one item of `size` pixels (centre to edge) at the
    // target's centre, kept whole or split; empty when it could not be uploaded
    // as asked.
    std::vector<std::uint8_t> draw(bool split, float size) {
        probe->splitStillsAbove(split ? 512 : kCell);
        if (!probe->uploadPicture(still()) || probe->picturePages().split() != split) return {};
        static const float white[3] = {1.0f, 1.0f, 1.0f};
        const float head[32] = {}, headRoll[8] = {};
        offline_host::HostTexture target = offline_host::makeTarget(kTarget, kTarget);
        probe->clear();
        probe->emitItem(kTarget / 2.0f, kTarget / 2.0f, size, 0.3f, moravelle::kPicture, false, 0, 1.0f, white, 1.0f);
        probe->draw(target.framebuffer, kTarget, kTarget, head, headRoll);
        std::vector<std::uint8_t> pixels = offline_host::readPixels(target.framebuffer, kTarget, kTarget);
        offline_host::destroy(target);
        return pixels;
    }

    std::unique_ptr<Moravelle> effect;
    std::unique_ptr<MoravelleProbe> probe;
};

TEST_F(SplitStill, LooksAsItDoesKeptWholeAtEverySize) {
    // Texels of the finest level per pixel: 0.4 (magnified), 0.8, 1.4, 2.3
    // (just past where the finest level is left out), 6.
    for (const float size : {800.0f, 400.0f, 230.0f, 140.0f, 53.0f}) {
        SCOPED_TRACE(testing::Message() << "item of " << size << " pixels");
        const std::vector<std::uint8_t> whole = draw(false, size);
        const std::vector<std::uint8_t> split = draw(true, size);
        ASSERT_FALSE(whole.empty());
        ASSERT_EQ(whole.size(), split.size());
        int worst = 0;
        double sum = 0.0;
        std::size_t covered = 0;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            const int d = std::abs(whole[i] - split[i]);
            worst = std::max(worst, d);
            sum += d;
            covered += (i % 4 == 3) && whole[i] > 0;
        }
        EXPECT_GT(covered, 1000u) << "the item is on the target";
        EXPECT_LE(worst, 3) << "largest difference of a channel";
        EXPECT_LT(sum / static_cast<double>(whole.size()), 0.25) << "mean difference";
    }
    EXPECT_EQ(fxgl::glGetError(), 0u);
}

}  // namespace
