#include "picture/picture_load.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct CellCase {
    int width, height;
    int baseCell, stillCell;
    FittedRect fit;
};

class StillCellSizing : public testing::TestWithParam<CellCase> {};

TEST_P(StillCellSizing, MatchesTheWorkedExamples) {
    const CellCase& c = GetParam();
    const int base = pictureBaseCell(c.width, c.height);
    EXPECT_EQ(base, c.baseCell);
    const int side = stillCellSide(base, kStillCellLimit);
    EXPECT_EQ(side, c.stillCell);
    const FittedRect r = fitRect(c.width, c.height, side);
    EXPECT_EQ(r.width, c.fit.width);
    EXPECT_EQ(r.height, c.fit.height);
    EXPECT_EQ(r.column, c.fit.column);
    EXPECT_EQ(r.row, c.fit.row);
}

INSTANTIATE_TEST_SUITE_P(Table, StillCellSizing,
                         testing::Values(CellCase{640, 480, 1024, 1024, {640, 480, 192, 272}},
                                         CellCase{100, 50, 256, 256, {160, 80, 48, 88}},
                                         CellCase{4000, 3000, 8192, 1024, {640, 480, 192, 272}},
                                         CellCase{1, 1, 2, 64, {40, 40, 12, 12}},
                                         CellCase{300, 200, 512, 512, {320, 213, 96, 149}},
                                         CellCase{50000000, 1, 32768, 1024, {640, 1, 192, 511}},
                                         CellCase{8, 8, 16, 64, {40, 40, 12, 12}}));

struct GifCellCase {
    int width, height, frames;
    int cell;
};

class GifCellSizing : public testing::TestWithParam<GifCellCase> {};

TEST_P(GifCellSizing, SharesTheTexelBudget) {
    const GifCellCase& c = GetParam();
    const int side = gifCellSide(c.frames, pictureBaseCell(c.width, c.height), kGifCellLimit);
    EXPECT_EQ(side, c.cell);
    EXPECT_EQ(side % 4, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, GifCellSizing,
                         testing::Values(GifCellCase{500, 500, 120, 320},  // c = 323
                                         GifCellCase{400, 300, 2, 512},    // c = 2508, limited
                                         GifCellCase{8, 8, 10, 64},        // base 16, floor 64
                                         GifCellCase{4096, 4096, 120, 320},
                                         GifCellCase{60, 60, 2, 128},  // base cell wins
                                         GifCellCase{1000, 10, 3000, 64}));

TEST(GifCellSizing, FiveHundredSquareGifOfOneTwentyFramesFitsIn48MiB) {
    const int side = gifCellSide(120, pictureBaseCell(500, 500), kGifCellLimit);
    EXPECT_EQ(120LL * side * side * 4, 49152000LL);
}

Bytes solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    Bytes px(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = a;
    }
    return px;
}

const std::uint8_t* texel(const Bytes& layer, int side, int x, int y) {
    return &layer[(static_cast<std::size_t>(y) * side + x) * 4];
}

class FitIntoCell : public testing::Test {
protected:
    picture::LoadControl control;
};

TEST_F(FitIntoCell, OneToOneBilinearCopiesEveryTexelPremultiplied) {
    // 640 x 480 into 1024: source step 1, every output texel lands on a source texel.
    const int w = 640, h = 480, side = 1024;
    Bytes src(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &src[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x ^ y);
            p[3] = static_cast<std::uint8_t>((x * 7 + y) & 0xFF);
        }
    Bytes layer(static_cast<std::size_t>(side) * side * 4, 0xEE);
    fitIntoCell(src.data(), w, h, layer.data(), side, control);
    for (int y = 0; y < h; y += 37)
        for (int x = 0; x < w; x += 13) {
            const std::uint8_t* s = &src[(static_cast<std::size_t>(y) * w + x) * 4];
            const std::uint8_t* o = texel(layer, side, 192 + x, 272 + y);
            const double a = s[3] / 255.0;
            ASSERT_EQ(o[0], static_cast<int>(s[0] * a + 0.5)) << x << "," << y;
            ASSERT_EQ(o[1], static_cast<int>(s[1] * a + 0.5));
            ASSERT_EQ(o[2], static_cast<int>(s[2] * a + 0.5));
            ASSERT_EQ(o[3], s[3]);
        }
    // Outside the fitted rectangle the layer is cleared, not left as it was.
    for (auto [x, y] : {std::pair{0, 0}, {191, 300}, {832, 300}, {500, 271}, {500, 752}, {1023, 1023}})
        for (int c = 0; c < 4; ++c) EXPECT_EQ(texel(layer, side, x, y)[c], 0) << x << "," << y;
    EXPECT_NE(texel(layer, side, 192 + 639, 272 + 479)[3], 0xEE);
}

TEST_F(FitIntoCell, TransparentTexelsAddNoColour) {
    // Shrinking by 6.25: each output texel averages a box of source texels. Half of
    // them are opaque red, half fully transparent but white: the white must not leak.
    const int w = 4000, h = 3000, side = 1024;
    Bytes src(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &src[(static_cast<std::size_t>(y) * w + x) * 4];
            const bool opaque = (x & 1) == 0;
            p[0] = 255;
            p[1] = opaque ? 0 : 255;
            p[2] = opaque ? 0 : 255;
            p[3] = opaque ? 255 : 0;
        }
    Bytes layer(static_cast<std::size_t>(side) * side * 4);
    fitIntoCell(src.data(), w, h, layer.data(), side, control);
    // Output column 3 covers source columns 18..24 (7 columns, 4 of them opaque).
    const std::uint8_t* o = texel(layer, side, 192 + 3, 272 + 10);
    EXPECT_EQ(o[0], static_cast<int>(255.0 * 4 / 7 + 0.5));
    EXPECT_EQ(o[1], 0);
    EXPECT_EQ(o[2], 0);
    EXPECT_EQ(o[3], static_cast<int>(4.0 / 7 * 255 + 0.5));
    EXPECT_LE(o[0], o[3]);  // premultiplied: colour never exceeds alpha
}

TEST_F(FitIntoCell, FullyTransparentStaysZeroWhenEnlarged) {
    // 100 x 50 into 256 is enlarged bilinearly to 160 x 80 at (48, 88).
    const Bytes src = solid(100, 50, 200, 100, 50, 0);
    Bytes layer(256 * 256 * 4, 0xEE);
    fitIntoCell(src.data(), 100, 50, layer.data(), 256, control);
    for (std::uint8_t v : layer) ASSERT_EQ(v, 0);
}

TEST_F(FitIntoCell, EnlargedOpaqueColourKeepsItsValue) {
    const Bytes src = solid(1, 1, 200, 100, 50, 255);
    Bytes layer(64 * 64 * 4);
    fitIntoCell(src.data(), 1, 1, layer.data(), 64, control);
    const std::uint8_t* inside = texel(layer, 64, 12 + 39, 12 + 39);
    EXPECT_EQ(inside[0], 200);
    EXPECT_EQ(inside[1], 100);
    EXPECT_EQ(inside[2], 50);
    EXPECT_EQ(inside[3], 255);
    EXPECT_EQ(texel(layer, 64, 11, 30)[3], 0);
    EXPECT_EQ(texel(layer, 64, 52, 30)[3], 0);
}

TEST_F(FitIntoCell, BlendsNeighboursWhenEnlarging) {
    // Two texels, black then white: a 2 x 1 picture fitted to 40 x 20 ramps between them.
    Bytes src = solid(2, 1, 0, 0, 0, 255);
    src[4] = src[5] = src[6] = 255;
    Bytes layer(64 * 64 * 4);
    fitIntoCell(src.data(), 2, 1, layer.data(), 64, control);
    const FittedRect r = fitRect(2, 1, 64);
    ASSERT_EQ(r.width, 40);
    int previous = -1;
    for (int x = 0; x < r.width; ++x) {
        const int v = texel(layer, 64, r.column + x, r.row)[0];
        EXPECT_GE(v, previous);
        previous = v;
    }
    EXPECT_EQ(texel(layer, 64, r.column, r.row)[0], 0);
    EXPECT_EQ(texel(layer, 64, r.column + r.width - 1, r.row)[0], 255);
    const int middle = texel(layer, 64, r.column + 20, r.row)[0];
    EXPECT_GT(middle, 100);
    EXPECT_LT(middle, 155);
}

TEST_F(FitIntoCell, CancelStopsBeforeTheFirstRow) {
    const Bytes src = solid(64, 64, 255, 255, 255, 255);
    Bytes layer(64 * 64 * 4, 0xEE);
    control.cancel();
    fitIntoCell(src.data(), 64, 64, layer.data(), 64, control);
    for (std::uint8_t v : layer) ASSERT_EQ(v, 0);
}

}  // namespace
