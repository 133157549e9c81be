// The framing of the input in the output, and the --pan-zoom camera move.
#include <gtest/gtest.h>

#include "tools/render/framing.h"
#include "tools/render/progress.h"

using namespace qrender;

namespace {

TEST(Framing, CoverKeepsProportionsAndCentres) {
    struct Case {
        int iw, ih, ow, oh;
        ViewRect expected;
    };
    const Case cases[] = {
        {1920, 1280, 1280, 720, {0, 0.078125, 1, 0.921875}},  // wider output: top and bottom cropped
        {1280, 720, 720, 720, {0.21875, 0, 0.78125, 1}},      // narrower output: sides cropped
        {640, 480, 320, 240, {0, 0, 1, 1}},                   // same proportions: all of it
    };
    for (const Case& c : cases) {
        const ViewRect r = coverRect(c.iw, c.ih, c.ow, c.oh);
        EXPECT_NEAR(r.x0, c.expected.x0, 1e-9);
        EXPECT_NEAR(r.y0, c.expected.y0, 1e-9);
        EXPECT_NEAR(r.x1, c.expected.x1, 1e-9);
        EXPECT_NEAR(r.y1, c.expected.y1, 1e-9);
    }
}

TEST(Framing, PanZoomStaysInsideAndComesBack) {
    const int iw = 1920, ih = 1280, ow = 1280, oh = 720;
    const ViewRect cover = coverRect(iw, ih, ow, oh);
    const double zoom = 1.5;
    double deepest = 1, leftmost = 1, rightmost = 0;
    for (int k = 0; k <= 100; ++k) {
        const double phase = k / 100.0;
        const ViewRect r = panZoomRect(iw, ih, ow, oh, zoom, phase);
        SCOPED_TRACE(phase);
        EXPECT_GE(r.x0, cover.x0 - 1e-9);
        EXPECT_GE(r.y0, cover.y0 - 1e-9);
        EXPECT_LE(r.x1, cover.x1 + 1e-9);
        EXPECT_LE(r.y1, cover.y1 + 1e-9);
        // The output's proportions, in input pixels: nothing is stretched.
        EXPECT_NEAR((r.x1 - r.x0) * iw / ((r.y1 - r.y0) * ih), static_cast<double>(ow) / oh, 1e-9);
        deepest = std::min(deepest, (r.x1 - r.x0) / (cover.x1 - cover.x0));
        leftmost = std::min(leftmost, r.x0);
        rightmost = std::max(rightmost, r.x1);
    }
    EXPECT_NEAR(deepest, 1 / zoom, 1e-3);
    // It travels: both sides of the picture come into view on the way.
    EXPECT_LT(leftmost, 0.05);
    EXPECT_GT(rightmost, 0.95);
    // One cycle starts and ends on the cover framing, so clips loop.
    for (double phase : {0.0, 1.0}) {
        const ViewRect r = panZoomRect(iw, ih, ow, oh, zoom, phase);
        EXPECT_NEAR(r.x0, cover.x0, 1e-9);
        EXPECT_NEAR(r.y0, cover.y0, 1e-9);
        EXPECT_NEAR(r.x1, cover.x1, 1e-9);
        EXPECT_NEAR(r.y1, cover.y1, 1e-9);
    }
    EXPECT_DOUBLE_EQ(panZoomPeriod(1.0), 4.0);
    EXPECT_DOUBLE_EQ(panZoomPeriod(6.0), 6.0);
    EXPECT_DOUBLE_EQ(panZoomPeriod(600.0), 12.0);
}

TEST(Progress, LineShowsFramesRateAndTimeLeft) {
    EXPECT_EQ(progressLine(45, 90, 3.0), "[############------------] 45/90 frames  15.0 fps  0:03 left");
    EXPECT_EQ(progressLine(0, 90, 0.0), "[------------------------] 0/90 frames  0.0 fps");
    EXPECT_EQ(progressLine(120, 0, 4.0), "120 frames  30.0 fps  0:04 (Ctrl-C ends it)");
}

}  // namespace
