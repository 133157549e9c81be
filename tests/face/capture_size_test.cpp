// The capture's size from the detection size and the picture's shape, and
// how often captures may start.
#include <gtest/gtest.h>

#include "fx/face/capture_size.h"

namespace {

TEST(CaptureSize, SizesTable) {
    struct Case {
        int detectSize, inputWidth, inputHeight;
        int width, height;
    };
    const Case cases[] = {
        {320, 1920, 1080, 320, 180},     {480, 1920, 1080, 480, 270}, {640, 1920, 1080, 640, 360},
        {480, 1024, 768, 480, 360},      {480, 1080, 1920, 270, 480}, {480, 3840, 1080, 480, 134},
        {480, 1000, 1000, 480, 480},     {480, 0, 0, 480, 270},       {480, -5, 720, 480, 270},
        {2000, 1920, 1080, 1024, 576},  // clamped above
        {10, 1920, 1080, 64, 36},       // clamped below
        {480, 20000, 10, 480, 32},      // the short side never goes below 32
        {480, 10, 20000, 32, 480},      // nor in portrait
        {481, 1920, 1080, 480, 270},    // odd sizes round down to even
        {1024, 1, 2000000000, 32, 1024}, {640, 1280, 1024, 640, 512},
    };
    for (const Case& c : cases) {
        const fx::CaptureSize s = fx::captureSize(c.detectSize, fx::pictureAspect(c.inputWidth, c.inputHeight));
        EXPECT_EQ(s.width, c.width) << c.detectSize << " for " << c.inputWidth << "x" << c.inputHeight;
        EXPECT_EQ(s.height, c.height) << c.detectSize << " for " << c.inputWidth << "x" << c.inputHeight;
    }
}

TEST(CaptureSize, AspectKeptWithinAPixelForEveryDetectionSize) {
    const int shapes[][2] = {{1920, 1080}, {1080, 1920}, {1280, 1024}, {720, 576}, {4096, 2160}, {1000, 999}};
    for (int m = 64; m <= 1024; ++m)
        for (const auto& shape : shapes) {
            const float aspect = fx::pictureAspect(shape[0], shape[1]);
            const fx::CaptureSize s = fx::captureSize(m, aspect);
            ASSERT_EQ(s.width % 2, 0);
            ASSERT_EQ(s.height % 2, 0);
            ASSERT_EQ(std::max(s.width, s.height), m - m % 2) << m;
            if (std::min(s.width, s.height) > 32) {
                // Rounding to even costs at most two pixels on the short side.
                const float exact = aspect >= 1.0f ? static_cast<float>(m) / aspect : static_cast<float>(m) * aspect;
                ASSERT_LE(std::abs(static_cast<float>(std::min(s.width, s.height)) - exact), 2.0f)
                    << m << " for " << shape[0] << "x" << shape[1];
            }
        }
}

TEST(CaptureSize, SamplesCoverTheFootprintTwoPixelsEach) {
    const struct {
        int picture, capture, taps;
    } cases[] = {
        {1920, 480, 2}, {1080, 270, 2},  // a 4x reduction: two samples, each between two pixels
        {1280, 480, 2}, {960, 480, 1},   // up to two pixels a capture pixel: one sample
        {2000, 480, 2}, {3840, 480, 2},  // at most two
        {480, 480, 1},  {240, 480, 1},   // the same size or enlarged
        {0, 480, 1},    {1920, 0, 1},   {-5, 480, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fx::captureTaps(c.picture, c.capture), c.taps) << c.picture << " into " << c.capture;
}

TEST(CaptureSize, Interval) {
    const struct {
        float rate, seconds;
    } cases[] = {{20.0f, 0.05f}, {2.0f, 0.5f}, {1.0f, 1.0f}, {0.5f, 1.0f}, {0.0f, 1.0f}, {-3.0f, 1.0f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(fx::captureInterval(c.rate), c.seconds) << c.rate;
}

}  // namespace
