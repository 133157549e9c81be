// The framing of the input in the output, and the --pan-zoom camera move.
#include <gtest/gtest.h>

#include "qivora-render/framing.h"
#include "qivora-render/progress.h"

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

bool holds(const ViewRect& outer, const ViewRect& inner) {
    return outer.x0 <= inner.x0 + 1e-9 && outer.y0 <= inner.y0 + 1e-9 && outer.x1 >= inner.x1 - 1e-9 &&
           outer.y1 >= inner.y1 - 1e-9;
}

TEST(Framing, PadShowsAllAndFacesKeepTheirRoom) {
    // 4:3 into 16:9: padding puts bars at the sides; 16:9 into 1:1, above and below.
    ViewRect r = containRect(1600, 1200, 1280, 720);
    EXPECT_NEAR(r.x0, 0.5 - 2.0 / 3, 1e-9);
    EXPECT_NEAR(r.x1, 0.5 + 2.0 / 3, 1e-9);
    EXPECT_NEAR(r.y0, 0, 1e-9);
    r = containRect(1280, 720, 500, 500);
    EXPECT_NEAR(r.y1 - r.y0, 16.0 / 9, 1e-9);

    // Faces' room: the box above each head, at the sides, inside the picture.
    const ViewRect room = faceRoom({{0.2, 0.4, 0.3, 0.55}, {0.6, 0.5, 0.7, 0.6}});
    EXPECT_NEAR(room.x0, 0.2 - 0.45 * 0.1, 1e-9);
    EXPECT_NEAR(room.y0, 0.4 - 1.1 * 0.15, 1e-9);
    EXPECT_NEAR(room.x1, 0.7 + 0.45 * 0.1, 1e-9);
    EXPECT_NEAR(room.y1, 0.6 + 0.15 * 0.1, 1e-9);
    EXPECT_NEAR(faceRoom({{0.4, 0.02, 0.5, 0.2}}).y0, 0.0, 1e-9);

    struct Case {
        const char* what;
        std::vector<ViewRect> faces;
        bool widened;  // the room does not fit the cover framing's size
    };
    const Case cases[] = {
        {"heads near the top of a 4:3 photo", {{0.3, 0.08, 0.4, 0.22}, {0.6, 0.1, 0.7, 0.24}}, false},
        {"one face low at the right", {{0.8, 0.7, 0.9, 0.85}}, false},
        {"a group from the top to the bottom", {{0.1, 0.1, 0.2, 0.25}, {0.7, 0.7, 0.8, 0.85}}, true},
    };
    const ViewRect cover = coverRect(1600, 1200, 1280, 720);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ViewRect f = fitRect(Fit::Faces, 1600, 1200, 1280, 720, c.faces);
        EXPECT_TRUE(holds(f, faceRoom(c.faces)));
        EXPECT_NEAR((f.x1 - f.x0) * 1600 / ((f.y1 - f.y0) * 1200), 16.0 / 9, 1e-9);
        EXPECT_EQ(f.x1 - f.x0 > cover.x1 - cover.x0 + 1e-9, c.widened);
        if (!c.widened) {
            EXPECT_TRUE(holds({0, 0, 1, 1}, f));  // a crop: no bars
        }
        // The move keeps them too, from start to end.
        const ViewRect keep = faceRoom(c.faces);
        for (int k = 0; k <= 40; ++k) {
            const ViewRect m = panZoomWithin(f, &keep, 1.5, k / 40.0);
            EXPECT_TRUE(holds(m, keep)) << k;
            EXPECT_TRUE(holds(f, m)) << k;
        }
    }
    // No face, or another fit: the plain framings.
    r = fitRect(Fit::Faces, 1600, 1200, 1280, 720, {});
    EXPECT_NEAR(r.y0, cover.y0, 1e-9);
    r = fitRect(Fit::Crop, 1600, 1200, 1280, 720, cases[0].faces);
    EXPECT_NEAR(r.y0, cover.y0, 1e-9);
}

TEST(Progress, LineShowsFramesRateAndTimeLeft) {
    EXPECT_EQ(progressLine(45, 90, 3.0), "[############------------] 45/90 frames  15.0 fps  0:03 left");
    EXPECT_EQ(progressLine(0, 90, 0.0), "[------------------------] 0/90 frames  0.0 fps");
    EXPECT_EQ(progressLine(120, 0, 4.0), "120 frames  30.0 fps  0:04 (Ctrl-C ends it)");
}

}  // namespace
