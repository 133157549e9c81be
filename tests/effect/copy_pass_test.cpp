// With no face to draw around, the effect is an exact pass-through.
#include <cstdint>
#include <vector>

#include "offline_host/host_gl.h"
#include "tests/host/plugin_fixture.h"

namespace {

using CopyPass = PluginGlTest;

std::vector<std::uint8_t> pattern(int w, int h) {
    std::vector<std::uint8_t> p(static_cast<size_t>(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* px = &p[static_cast<size_t>((y * w + x) * 4)];
            px[0] = static_cast<std::uint8_t>(x * 7);
            px[1] = static_cast<std::uint8_t>(y * 11);
            px[2] = static_cast<std::uint8_t>((x ^ y) * 5);
            px[3] = 255;
        }
    return p;
}

TEST_F(CopyPass, OutputEqualsInput) {
    const int w = 37, h = 23;  // odd sizes catch half-texel offsets
    void* inst = host.instantiate(w, h);
    ASSERT_NE(inst, nullptr);
    ASSERT_TRUE(host.setFloat(inst, param::kWhenNoFace, 0.0f));  // "Hide"
    const auto in = pattern(w, h);
    makeLayer(w, h, in.data());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame(inst));
    EXPECT_EQ(offline_host::readPixels(output.framebuffer, w, h), in);
    EXPECT_TRUE(host.deinstantiate(inst));
}

// A host whose texture is larger than the picture in it (power-of-two
// hardware sizes): only the used part reaches the output.
TEST_F(CopyPass, UsesOnlyThePartOfTheTextureThePictureFills) {
    const int w = 20, h = 10, hw = 32, hh = 16;
    void* inst = host.instantiate(w, h);
    ASSERT_NE(inst, nullptr);
    std::vector<std::uint8_t> big(static_cast<size_t>(hw * hh * 4), 0);
    const auto used = pattern(w, h);
    for (int y = 0; y < h; ++y)
        std::copy_n(&used[static_cast<size_t>(y * w * 4)], w * 4, &big[static_cast<size_t>(y * hw * 4)]);
    input = offline_host::makeTexture(hw, hh, big.data());
    output = offline_host::makeTarget(w, h);
    ASSERT_TRUE(host.processFrame(inst, input.texture, w, h, output.framebuffer, hw, hh));
    const auto out = offline_host::readPixels(output.framebuffer, w, h);
    int maxDiff = 0;
    for (size_t i = 0; i < out.size(); ++i) maxDiff = std::max(maxDiff, std::abs(out[i] - used[i]));
    EXPECT_LE(maxDiff, 1);
    EXPECT_TRUE(host.deinstantiate(inst));
}

}  // namespace
