// The capture in a real context: what reaches memory, in which row order, and
// what happens when its target cannot be made.
#include <gtest/gtest.h>

#include <vector>

#include "fx/face/frame_capture.h"
#include "fx/gl.h"
#include "offline_host/host_gl.h"
#include "tests/gl_test_support.h"

using namespace fxgl;

namespace {

class Capture : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        ASSERT_TRUE(helper.ensureVertexArray());
        ASSERT_TRUE(capture.init());
    }
    void TearDown() override {
        capture.release();
        helper.deleteVertexArray();
        GlTest::TearDown();
    }
    // Draws the texture's used part, a picture of `picture` pixels (the
    // capture's own size unless given), reads back through the pack buffer
    // (waiting here, in the test) and answers the mapped bytes.
    std::vector<std::uint8_t> readBack(std::uint32_t texture, float maxU, float maxV, fx::CaptureSize size,
                                       fx::CaptureSize picture = {}) {
        if (picture.width == 0) picture = size;
        helper.begin(0);
        EXPECT_TRUE(capture.draw(helper, texture, maxU, maxV, picture.width, picture.height, size));
        capture.startReadBack();
        EXPECT_TRUE(capture.readBackInFlight());
        offline_host::finish();
        EXPECT_EQ(capture.poll(), fx::FrameCapture::Poll::Ready);
        EXPECT_FALSE(capture.readBackInFlight());
        const std::uint8_t* p = capture.mapPixels();
        std::vector<std::uint8_t> bytes;
        if (p) bytes.assign(p, p + static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 4);
        capture.unmapPixels();
        helper.end();
        return bytes;
    }
    fx::DrawHelper helper;
    fx::FrameCapture capture;
};

// A 64 x 32 picture, rows bottom first as OpenGL takes them: a colour per
// pixel from its place, a marked top-left pixel and a transparent top-right one.
std::vector<std::uint8_t> marked(int w, int h) {
    std::vector<std::uint8_t> p(static_cast<size_t>(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* px = &p[static_cast<size_t>((y * w + x) * 4)];
            px[0] = static_cast<std::uint8_t>(x * 3);
            px[1] = static_cast<std::uint8_t>(y * 7);
            px[2] = 90;
            px[3] = 255;
        }
    std::uint8_t* topLeft = &p[static_cast<size_t>(((h - 1) * w) * 4)];
    topLeft[0] = 250, topLeft[1] = 10, topLeft[2] = 20;
    std::uint8_t* topRight = &p[static_cast<size_t>(((h - 1) * w + w - 1) * 4)];
    topRight[0] = topRight[1] = topRight[2] = topRight[3] = 0;
    return p;
}

void expectPixel(const std::vector<std::uint8_t>& bytes, size_t index, std::vector<int> rgba, const char* what) {
    ASSERT_GE(bytes.size(), (index + 1) * 4) << what;
    for (size_t c = 0; c < 4; ++c) EXPECT_NEAR(bytes[index * 4 + c], rgba[c], 1) << what << " channel " << c;
}

TEST_F(Capture, TopRowFirstTransparencyOnGreyAlphaOpaque) {
    const int w = 64, h = 32;
    offline_host::HostTexture input = offline_host::makeTexture(w, h, marked(w, h).data());
    const std::vector<std::uint8_t> bytes = readBack(input.texture, 1.0f, 1.0f, {w, h});
    expectPixel(bytes, 0, {250, 10, 20, 255}, "the input's top-left pixel comes first");
    expectPixel(bytes, w - 1, {128, 128, 128, 255}, "transparent black arrives as mid grey");
    expectPixel(bytes, static_cast<size_t>(w * (h - 1)), {0, 0, 90, 255}, "the bottom-left pixel comes last");
    expectPixel(bytes, static_cast<size_t>(w + 5), {15, (h - 2) * 7, 90, 255}, "second row from the top");
    for (size_t i = 3; i < bytes.size(); i += 4) ASSERT_EQ(bytes[i], 255) << "alpha at byte " << i;

    // The synchronous read gives the same bytes.
    helper.begin(0);
    ASSERT_TRUE(capture.draw(helper, input.texture, 1.0f, 1.0f, w, h, {w, h}));
    std::vector<std::uint8_t> now;
    capture.readNow(now);
    helper.end();
    EXPECT_EQ(now, bytes);
    offline_host::destroy(input);
}

TEST_F(Capture, OnlyThePartOfTheTextureThePictureFills) {
    // A 32 x 16 picture in the bottom-left of a 64 x 32 texture.
    const std::vector<std::uint8_t> picture = marked(32, 16);
    std::vector<std::uint8_t> texture(64 * 32 * 4, 255);
    for (int y = 0; y < 16; ++y)
        std::copy_n(&picture[static_cast<size_t>(y * 32 * 4)], 32 * 4, &texture[static_cast<size_t>(y * 64 * 4)]);
    offline_host::HostTexture input = offline_host::makeTexture(64, 32, texture.data());
    const std::vector<std::uint8_t> bytes = readBack(input.texture, 0.5f, 0.5f, {32, 16});
    expectPixel(bytes, 0, {250, 10, 20, 255}, "the picture's top-left pixel");
    expectPixel(bytes, 31, {128, 128, 128, 255}, "its transparent top-right pixel");
    expectPixel(bytes, 32 * 15 + 31, {93, 0, 90, 255}, "its bottom-right pixel");
    offline_host::destroy(input);
}

// Rows bottom first: one lit pixel in every 4 x 4 block (its mean 255 / 16),
// the rest of a `textureW` x `textureH` texture white.
std::vector<std::uint8_t> sparseDots(int pictureW, int pictureH, int textureW, int textureH) {
    std::vector<std::uint8_t> p(static_cast<size_t>(textureW * textureH * 4), 255);
    for (int y = 0; y < pictureH; ++y)
        for (int x = 0; x < pictureW; ++x) {
            std::uint8_t* px = &p[static_cast<size_t>((y * textureW + x) * 4)];
            px[0] = px[1] = px[2] = (x % 4 == 1 && y % 4 == 2) ? 255 : 0;
        }
    return p;
}

TEST_F(Capture, AReducedCaptureIsTheMeanOfEachPixelsFootprint) {
    // A 4x reduction: a capture pixel covers 4 x 4 picture pixels, one lit.
    // One sample a pixel would see only the four in its middle.
    struct Case {
        const char* what;
        int pictureW, pictureH, textureW, textureH;
    };
    const Case cases[] = {
        {"the whole texture", 256, 64, 256, 64},
        // The picture fills the bottom-left quarter of a white texture: no
        // sample may reach the white beyond its top or right edge.
        {"a picture in part of its texture", 128, 32, 256, 64},
    };
    for (const Case& c : cases) {
        offline_host::HostTexture input = offline_host::makeTexture(
            c.textureW, c.textureH, sparseDots(c.pictureW, c.pictureH, c.textureW, c.textureH).data());
        const fx::CaptureSize size{c.pictureW / 4, c.pictureH / 4};
        const std::vector<std::uint8_t> bytes =
            readBack(input.texture, static_cast<float>(c.pictureW) / static_cast<float>(c.textureW),
                     static_cast<float>(c.pictureH) / static_cast<float>(c.textureH), size, {c.pictureW, c.pictureH});
        ASSERT_EQ(bytes.size(), static_cast<size_t>(size.width * size.height * 4)) << c.what;
        for (size_t i = 0; i < bytes.size(); i += 4)
            for (size_t k = 0; k < 3; ++k) ASSERT_NEAR(bytes[i + k], 16, 1) << c.what << ", pixel " << i / 4;
        offline_host::destroy(input);
    }
}

TEST_F(Capture, ATargetThatCannotBeMadeSkipsTheCapture) {
    offline_host::HostTexture input = offline_host::makeTexture(64, 32, marked(64, 32).data());
    offline_host::HostTexture hostTarget = offline_host::makeTarget(8, 8, 0.0f, 1.0f, 0.0f, 1.0f);
    offline_host::bindFramebufferAndViewport(hostTarget.framebuffer, 0, 0, 8, 8);
    const offline_host::GlStateSnapshot before = offline_host::snapshotState();
    helper.begin(hostTarget.framebuffer);
    // Wider than any texture may be: the target's texture gets no storage.
    EXPECT_FALSE(capture.draw(helper, input.texture, 1.0f, 1.0f, 64, 32, {1 << 20, 32}));
    while (offline_host::glErrorCode() != 0) {
    }
    const offline_host::GlStateSnapshot after = offline_host::snapshotState();
    EXPECT_EQ(after.framebuffer, before.framebuffer);
    EXPECT_EQ(after.program, before.program);
    EXPECT_EQ(std::vector<int>(after.viewport, after.viewport + 4),
              std::vector<int>(before.viewport, before.viewport + 4));
    EXPECT_FALSE(capture.readBackInFlight());
    const std::vector<std::uint8_t> host = offline_host::readPixels(hostTarget.framebuffer, 8, 8);
    for (size_t i = 0; i < host.size(); i += 4) ASSERT_EQ(host[i + 1], 255) << "drawn into the host's framebuffer";
    helper.end();
    // The next capture of a size that can be made works again.
    expectPixel(readBack(input.texture, 1.0f, 1.0f, {64, 32}), 0, {250, 10, 20, 255}, "after a failed target");
    offline_host::destroy(hostTarget);
    offline_host::destroy(input);
}

TEST_F(Capture, AnErrorLeftPendingByTheHostDoesNotStopTheCapture) {
    offline_host::HostTexture input = offline_host::makeTexture(64, 32, marked(64, 32).data());
    offline_host::leaveHostGlError();
    expectPixel(readBack(input.texture, 1.0f, 1.0f, {64, 32}), 0, {250, 10, 20, 255}, "with an error pending");
    offline_host::destroy(input);
}

TEST_F(Capture, AMapThatFailsIsNotUnmapped) {
    offline_host::HostTexture input = offline_host::makeTexture(64, 32, marked(64, 32).data());
    // The pack buffer holds a 32 x 16 read-back while a 64 x 32 capture is
    // asked to be mapped: the map fails.
    helper.begin(0);
    ASSERT_TRUE(capture.draw(helper, input.texture, 1.0f, 1.0f, 64, 32, {32, 16}));
    capture.startReadBack();
    ASSERT_TRUE(capture.draw(helper, input.texture, 1.0f, 1.0f, 64, 32, {64, 32}));
    offline_host::finish();
    ASSERT_EQ(capture.poll(), fx::FrameCapture::Poll::Ready);
    EXPECT_EQ(capture.mapPixels(), nullptr);
    while (offline_host::glErrorCode() != 0) {
    }  // the failed map's own error
    capture.unmapPixels();
    EXPECT_EQ(offline_host::glErrorCode(), 0) << "an unmap of a buffer that is not mapped";
    helper.end();
    // The next capture works as before.
    expectPixel(readBack(input.texture, 1.0f, 1.0f, {64, 32}), 0, {250, 10, 20, 255}, "after a failed map");
    offline_host::destroy(input);
}

TEST(CapturePolls, AReadBackIsGivenUpOnThe241stUnsignalledPoll) {
    int polls = 0;
    for (int i = 1; i <= 240; ++i) ASSERT_FALSE(fx::abandonAfterUnsignalledPoll(polls)) << i;
    EXPECT_EQ(polls, 240);
    EXPECT_TRUE(fx::abandonAfterUnsignalledPoll(polls));
    EXPECT_EQ(polls, 0) << "the count starts again for the next read-back";
}

}  // namespace
