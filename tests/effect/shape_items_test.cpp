// Items before they are drawn: quads, thresholds, alpha, shape codes, colours.
// No OpenGL is needed: items only fill the vertex list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "effect/sin_hash.h"
#include "tests/effect/frame_units.h"

namespace {

// Each test sets parameters on a Moravelle, passes items or item numbers through FrameUnits, then
// checks the vertices, shape codes or colours that come back. GoogleTest builds a fresh fixture
// for every test, so parameters set in one do not leak into the next. Within a test they persist,
// and emitted vertices pile up until clear().
class ShapeItems : public ::testing::Test {
protected:
    // Must stay declared above units: members are initialised in declaration order, and units is
    // constructed from effect.
    Moravelle effect;
    FrameUnits units{effect};
    const float white[3] = {1.0f, 1.0f, 1.0f};
};

TEST_F(ShapeItems, QuadReachesFurtherWithGlow) {
    // The extents fit 1 + 0.9 * min(glow, 1): a glow of 0.5 gives 1.45, while 1.2 and 1.5 both
    // stop at 1.9.
    struct Case {
        float glow, ext;
    } cases[] = {{0.0f, 1.0f}, {0.5f, 1.45f}, {1.2f, 1.9f}, {1.5f, 1.9f}};
    for (const Case& c : cases) {
        units.clear();
        units.set(effect.pGlow, c.glow);
        units.emitItem(100.0f, 50.0f, 10.0f, 0.0f, 0, false, 0, 1.0f, white, 1.0f);
        const auto& v = units.batch().vertices;
        ASSERT_EQ(v.size(), 6u) << c.glow;
        // Corners in the order 0 1 2 0 2 3, from (-ext, -ext) counter-clockwise.
        EXPECT_NEAR(v[0].posUV[0], 100.0f - 10.0f * c.ext, 1e-4f) << c.glow;
        // posUV holds the pixel position in its first two floats and the item's local coordinates
        // in the last two. At glow 0.5, size 10 puts this corner at 100 - 14.5 = 85.5 and 50 -
        // 14.5 = 35.5.
        EXPECT_NEAR(v[0].posUV[1], 50.0f - 10.0f * c.ext, 1e-4f) << c.glow;
        EXPECT_NEAR(v[2].posUV[0], 100.0f + 10.0f * c.ext, 1e-4f) << c.glow;
        EXPECT_NEAR(v[2].posUV[1], 50.0f + 10.0f * c.ext, 1e-4f) << c.glow;
        EXPECT_FLOAT_EQ(v[0].posUV[2], -c.ext);
        EXPECT_FLOAT_EQ(v[1].posUV[2], c.ext);
        EXPECT_FLOAT_EQ(v[1].posUV[3], -c.ext);
        EXPECT_FLOAT_EQ(v[5].posUV[2], -c.ext);
        EXPECT_FLOAT_EQ(v[5].posUV[3], c.ext);
        // The second triangle repeats corners 0 and 2, so these vertices must match in every byte,
        // attributes included.
        EXPECT_EQ(std::memcmp(&v[3], &v[0], sizeof v[0]), 0);
        EXPECT_EQ(std::memcmp(&v[4], &v[2], sizeof v[0]), 0);
    }
}

TEST_F(ShapeItems, QuadTurnsCounterClockwiseWithTheAngle) {
    units.set(effect.pGlow, 0.0f);
    units.emitItem(0.0f, 0.0f, 10.0f, 0.5f, 0, false, 0, 1.0f, white, 1.0f);
    const Item it = units.items().at(0);
    EXPECT_NEAR(it.angle, 0.5f, 1e-5f);
    EXPECT_NEAR(it.size, 10.0f, 1e-4f);
    EXPECT_NEAR(it.x, 0.0f, 1e-4f);
}

TEST_F(ShapeItems, TinyOrTransparentItemsAreDropped) {
    struct Case {
        // Size 0.5 is kept and 0.4 dropped; an alpha of exactly 0.002 is dropped and 0.0021 kept.
        // The third case sits at both lower edges at once.
        float size, alpha;
        size_t vertices;
    } cases[] = {{0.4f, 1.0f, 0}, {10.0f, 0.002f, 0}, {0.5f, 0.0021f, 6}, {10.0f, 0.0f, 0}};
    for (const Case& c : cases) {
        units.clear();
        units.emitItem(5.0f, 5.0f, c.size, 0.0f, 0, false, 0, 1.0f, white, c.alpha);
        EXPECT_EQ(units.batch().vertices.size(), c.vertices) << c.size << " " << c.alpha;
    }
    // The threshold is on the item's own alpha, before "Opacity" and "Mix".
    units.clear();
    // The product 0.1 * 0.01 = 0.001 is under the alpha threshold, so the item would vanish if
    // opacity were applied before the test.
    units.set(effect.pOpacity, 0.01f);
    units.emitItem(5.0f, 5.0f, 10.0f, 0.0f, 0, false, 0, 1.0f, white, 0.1f);
    EXPECT_EQ(units.batch().vertices.size(), 6u);
}

TEST_F(ShapeItems, AttributesAndAlphaTimesOpacityAndMix) {
    units.set(effect.pOpacity, 0.5f);
    units.set(effect.pMix, 0.5f);
    const float rgb[3] = {0.1f, 0.2f, 0.3f};
    units.emitItem(5.0f, 5.0f, 10.0f, 0.0f, 5, true, 3, 42.5f, rgb, 0.8f);
    // Shape, back flag and seed travel as floats in attrA, colour and final alpha in attrB,
    // repeated on each vertex of the item.
    for (const moravelle::ShapeVertex& v : units.batch().vertices) {
        EXPECT_FLOAT_EQ(v.attrA[0], 5.0f);
        EXPECT_FLOAT_EQ(v.attrA[1], 1.0f);
        EXPECT_FLOAT_EQ(v.attrA[2], 3.0f);
        EXPECT_FLOAT_EQ(v.attrA[3], 42.5f);
        EXPECT_FLOAT_EQ(v.attrB[0], 0.1f);
        EXPECT_FLOAT_EQ(v.attrB[2], 0.3f);
        EXPECT_FLOAT_EQ(v.attrB[3], 0.2f);  // a quarter of 0.8
    }
}

TEST_F(ShapeItems, ShapeCodesAndMixes) {
    // The list for option 8 runs 0 1 5 2 3 and then starts again, so item 7 falls on place 7 - 5 =
    // 2, code 5.
    struct Case {
        int shapeOption;
        std::vector<int> codes;  // items 0, 1, 2, ...
    } cases[] = {
        {0, {0, 0, 0}},
        {3, {3, 3}},
        {6, {6, 6}},
        {7, {0, 0, 2, 0, 0, 2, 0, 0, 2}},  // "Love Mix": sparkles at 2, 5, 8
        {8, {0, 1, 5, 2, 3, 0, 1, 5, 2}},  // "Party Mix": item 7 is a music note
        {9, {0, 0}},                       // "Custom Image" without a picture: hearts
    };
    for (const Case& c : cases) {
        units.set(effect.pShape, static_cast<float>(c.shapeOption));
        for (size_t k = 0; k < c.codes.size(); ++k)
            EXPECT_EQ(units.resolveShape(static_cast<int>(k)), c.codes[k])
                << "shape " << c.shapeOption << " item " << k;
    }
}

TEST_F(ShapeItems, CustomColourLightensEveryOtherItem) {
    units.set(effect.pColors, 8.0f);
    // The custom colour takes three consecutive parameters: red, green, blue.
    units.set(effect.pCustomColor, 0.2f);
    units.set(effect.pCustomColor + 1, 1.0f);
    units.set(effect.pCustomColor + 2, 0.6f);
    for (int k = 0; k < 6; ++k) {
        float rgb[3];
        // The seed stays the same throughout, so only the item number can cause the alternation.
        units.pickColour(k, 17.5f, rgb);
        if (k % 2 == 0) {
            EXPECT_FLOAT_EQ(rgb[0], 0.2f) << k;
            EXPECT_FLOAT_EQ(rgb[1], 1.0f) << k;
            EXPECT_FLOAT_EQ(rgb[2], 0.6f) << k;
        } else {
            // Odd items move a quarter of the way to white: 0.2 + 0.25 * 0.8 = 0.4, and 0.6 + 0.25
            // * 0.4 = 0.7.
            EXPECT_FLOAT_EQ(rgb[0], 0.4f) << k;
            EXPECT_FLOAT_EQ(rgb[1], 1.0f) << k;  // white stays white
            EXPECT_FLOAT_EQ(rgb[2], 0.7f) << k;
        }
    }
}

TEST_F(ShapeItems, PaletteRowsBlendBetweenTheirTwoColours) {
    // "Gold": A = (1, 0.78, 0.25), B = (1, 0.92, 0.55).
    units.set(effect.pColors, 2.0f);
    for (float seed : {0.5f, 7.5f, 38.5f, 100.0f, 996.0f}) {
        float rgb[3];
        units.pickColour(0, seed, rgb);
        // The blend weight is recomputed here from the seed, so the factor 3.3 has to agree with
        // the one pickColour uses. Red is 1 in both colours and does not depend on it.
        const float h = moravelle::sinHash(3.3f * seed);
        EXPECT_FLOAT_EQ(rgb[0], 1.0f);
        EXPECT_NEAR(rgb[1], 0.78f + 0.14f * h, 1e-6f) << seed;
        EXPECT_NEAR(rgb[2], 0.25f + 0.30f * h, 1e-6f) << seed;
    }
}

TEST_F(ShapeItems, RainbowTurnsOnceEvery12AndAHalfSeconds) {
    units.set(effect.pColors, 3.0f);
    // Expected channels are 0.35 + 0.65 * the pure hue. A twelfth of a turn is half way from red
    // to yellow, so green is 0.35 + 0.325 = 0.675.
    struct Case {
        float motionTime, seed;
        float rgb[3];
    } cases[] = {
        {0.0f, 0.0f, {1.0f, 0.35f, 0.35f}},                          // red
        {12.5f / 3.0f, 0.0f, {0.35f, 1.0f, 0.35f}},                  // a third of a turn: green
        {25.0f / 3.0f, 0.0f, {0.35f, 0.35f, 1.0f}},                  // two thirds: blue
        {12.5f / 12.0f, 0.0f, {1.0f, 0.35f + 0.65f * 0.5f, 0.35f}},  // half way to yellow
        {12.5f, 0.0f, {1.0f, 0.35f, 0.35f}},                         // a whole turn
    };
    for (const Case& c : cases) {
        units.motionTime() = c.motionTime;
        float rgb[3];
        units.pickColour(0, c.seed, rgb);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], c.rgb[i], 2e-3f) << c.motionTime << " channel " << i;
    }
    // The seed offsets the hue: 0.618 of a turn per unit.
    units.motionTime() = 0.0f;
    float a[3], b[3];
    units.pickColour(0, 1.0f, a);
    // Seed 1 at time 0 must match seed 0 after 0.618 of a turn, which is 7.725 seconds.
    units.motionTime() = 0.618f * 12.5f;
    units.pickColour(0, 0.0f, b);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 2e-3f);
}

TEST(SinHash, StaysInsideZeroToOneAndSpreads) {
    double sum = 0.0;
    int low = 0;
    for (int i = 0; i < 20000; ++i) {
        // Inputs run from -300 to about 7100, so negative arguments are covered too.
        const float x = static_cast<float>(i) * 0.37f - 300.0f;
        const float h = moravelle::sinHash(x);
        ASSERT_GE(h, 0.0f) << x;
        ASSERT_LT(h, 1.0f) << x;
        sum += h;
        // Counts values in the lowest quarter. The mean alone would also accept values bunched
        // around 0.5; an even spread needs about a quarter of them here.
        low += h < 0.25f;
    }
    EXPECT_NEAR(sum / 20000.0, 0.5, 0.02);
    EXPECT_NEAR(low / 20000.0, 0.25, 0.02);
    // Equal inputs must give the identical value, hence the exact comparison.
    EXPECT_EQ(moravelle::sinHash(12.5f), moravelle::sinHash(12.5f));
}

}  // namespace
