// "Halo Ring", "Crown", "Orbit" and the extra sparkles around one face.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "effect/sin_hash.h"
#include "tests/effect/frame_units.h"

namespace {

using moravelle::sinHash;

constexpr float W = 1000.0f, H = 800.0f;

class RingLayout : public ::testing::Test {
protected:
    void SetUp() override {
        // Still and steady: no spin, bob, wobble or sparkles unless a test asks.
        units.set(effect.pSpinSpeed, 0.0f);
        units.set(effect.pBob, 0.0f);
        units.set(effect.pWobble, 0.0f);
        units.set(effect.pExtraSparkles, 0.0f);
    }
    std::vector<Item> layout(const fx::FaceTrack& f, int k = 0) {
        units.clear();
        units.layoutFace(k, f, W, H);
        return units.items();
    }
    // Base size of item j of face k before the ring's depth scaling.
    float baseSize(const fx::FaceTrack& f, int k, int j) const {
        const float S = std::max(0.78f * f.h * H, f.w * W);
        const float sz = 0.16f * S * effect.value(effect.pSize);
        return sz * (0.75f + 0.5f * sinHash(static_cast<float>(31 * k + 7 * j) + 0.5f));
    }
    Moravelle effect;
    FrameUnits units{effect};
    fx::FaceTrack face = faceAt(0.5f, 0.4f, 0.2f, 0.3f);
};

TEST_F(RingLayout, FrontItemIsBiggerAndBackItemSmallerFainterAndHidden) {
    units.set(effect.pCount, 10.0f);
    const auto items = layout(face);
    ASSERT_EQ(items.size(), 10u);
    const float hpx = face.h * H, S = std::max(0.78f * hpx, face.w * W);  // 240
    const float R = 0.72f * S, depth = (0.4f * 0.3f + 0.12f) * R, lift = 0.5f * hpx;

    // Item 0 straight below the ring centre, at the front.
    const Item& front = items[0];
    EXPECT_NEAR(front.x, face.cx * W, 1e-3f);
    EXPECT_NEAR(front.y, face.cy * H + lift - depth, 1e-3f);
    EXPECT_NEAR(front.size / baseSize(face, 0, 0), 1.22f, 1e-4f);
    EXPECT_FALSE(front.back);
    EXPECT_FLOAT_EQ(front.alpha, 1.0f);

    // Item 5 opposite it (a = pi), on the far side.
    const Item& back = items[5];
    EXPECT_NEAR(back.x, face.cx * W, 1e-3f);
    EXPECT_NEAR(back.y, face.cy * H + lift + depth, 1e-3f);
    EXPECT_NEAR(back.size / baseSize(face, 0, 5), 0.78f, 1e-4f);
    EXPECT_TRUE(back.back);
    EXPECT_FLOAT_EQ(back.alpha, 0.85f);

    for (const Item& it : items) {
        EXPECT_EQ(it.face, 0);
        EXPECT_EQ(it.shape, 0);
        EXPECT_NEAR(it.angle, 0.0f, 1e-6f);
    }
}

TEST_F(RingLayout, CountIsRoundedHalfAwayAndClamped) {
    struct Case {
        float count;
        size_t items;
    } cases[] = {{9.5f, 10}, {9.49f, 9}, {3.0f, 3}, {24.0f, 24}, {30.0f, 24}};
    for (const Case& c : cases) {
        units.set(effect.pCount, c.count);
        EXPECT_EQ(layout(face).size(), c.items) << c.count;
    }
}

// Three crown items: an arc over the head, wider than the face, mirrored
// about the head's axis, its middle item the highest and largest and upright,
// the outer two leaning apart; all in front.
TEST_F(RingLayout, CrownSpreadsThreeItemsOverTheHead) {
    units.set(effect.pLayout, 1.0f);
    units.set(effect.pCount, 3.0f);
    const auto items = layout(face);
    ASSERT_EQ(items.size(), 3u);
    const float cx = face.cx * W, cy = face.cy * H;
    const Item &left = items[0], &middle = items[1], &right = items[2];
    for (const Item& it : items) {
        EXPECT_FALSE(it.back);
        EXPECT_GT(it.y, cy + 0.25f * face.h * H) << "over the head";
    }
    EXPECT_GT(right.x - left.x, face.w * W) << "wider than the face";
    EXPECT_NEAR(middle.x, cx, 1e-3f);
    EXPECT_NEAR(cx - left.x, right.x - cx, 1e-3f);
    EXPECT_NEAR(left.y, right.y, 1e-3f);
    EXPECT_GT(middle.y, left.y);
    // Sizes compared on equal terms: each item's own size variation divided out.
    EXPECT_GT(middle.size / baseSize(face, 0, 1), left.size / baseSize(face, 0, 0));
    EXPECT_NEAR(left.size / baseSize(face, 0, 0), right.size / baseSize(face, 0, 2), 1e-4f);
    EXPECT_NEAR(middle.angle, 0.0f, 1e-5f);
    EXPECT_NE(left.angle, 0.0f);
    EXPECT_NEAR(left.angle, -right.angle, 1e-5f);
}

// "Height" moves the whole ring up or down the head, in proportion to the
// face's height; the halo ring rests on the head, the orbit rings the face.
TEST_F(RingLayout, HeightLiftsTheRingCentre) {
    units.set(effect.pCount, 4.0f);
    const fx::FaceTrack tall = faceAt(face.cx, face.cy, face.w, 2.0f * face.h);
    for (const float ringLayout : {0.0f, 2.0f}) {
        SCOPED_TRACE(ringLayout);
        units.set(effect.pLayout, ringLayout);
        // How far each item moves between two heights.
        const auto moves = [&](const fx::FaceTrack& f, float from, float to) {
            units.set(effect.pHeight, from);
            const auto low = layout(f);
            units.set(effect.pHeight, to);
            const auto high = layout(f);
            std::vector<float> dy;
            for (std::size_t j = 0; j < low.size(); ++j) {
                EXPECT_NEAR(high[j].x, low[j].x, 1e-3f) << "item " << j << " moves only up";
                dy.push_back(high[j].y - low[j].y);
            }
            return dy;
        };
        const std::vector<float> lower = moves(face, -1.0f, 0.0f), upper = moves(face, 0.0f, 1.0f);
        const std::vector<float> tallFace = moves(tall, 0.0f, 1.0f);
        ASSERT_EQ(lower.size(), 4u);
        for (std::size_t j = 0; j < lower.size(); ++j) {
            EXPECT_GT(lower[j], 0.0f) << j;
            EXPECT_NEAR(lower[j], lower[0], 1e-2f) << "the ring moves as a whole";
            EXPECT_NEAR(upper[j], lower[j], 1e-2f) << "evenly over the range";
            EXPECT_NEAR(tallFace[j], 2.0f * upper[j], 1e-2f) << "in face heights";
        }
    }
    // At the middle height: item 1 sits on the ring's side, at its centre's height.
    units.set(effect.pHeight, 0.0f);
    units.set(effect.pLayout, 0.0f);
    const float haloLift = layout(face)[1].y - face.cy * H;
    units.set(effect.pLayout, 2.0f);
    const float orbitLift = layout(face)[1].y - face.cy * H;
    EXPECT_GT(haloLift, 0.3f * face.h * H) << "the halo ring rests on the head";
    EXPECT_LT(std::fabs(orbitLift), 0.1f * face.h * H) << "the orbit rings the face";
}

// The orbit is wider than the halo ring; both grow with the face and with "Ring Size".
TEST_F(RingLayout, OrbitIsWider) {
    units.set(effect.pCount, 4.0f);
    const fx::FaceTrack twice = faceAt(face.cx, face.cy, 2.0f * face.w, 2.0f * face.h);
    // Item 1 sits on the ring's side: its distance from the centre is the radius.
    const auto radius = [&](float ringLayout, const fx::FaceTrack& f, float ringSize) {
        units.set(effect.pLayout, ringLayout);
        units.set(effect.pRingSize, ringSize);
        return layout(f)[1].x - f.cx * W;
    };
    const float ring = radius(0.0f, face, 1.0f), orbit = radius(2.0f, face, 1.0f);
    EXPECT_GT(ring, 0.5f * face.w * W) << "around the head, not inside it";
    EXPECT_GT(orbit, 1.3f * ring);
    for (const float ringLayout : {0.0f, 2.0f}) {
        SCOPED_TRACE(ringLayout);
        const float r = radius(ringLayout, face, 1.0f);
        EXPECT_NEAR(radius(ringLayout, twice, 1.0f), 2.0f * r, 1e-2f);
        EXPECT_NEAR(radius(ringLayout, face, 1.5f), 1.5f * r, 1e-2f);
    }
}

TEST_F(RingLayout, FollowsRollSpinAndYaw) {
    units.set(effect.pCount, 4.0f);
    const float hpx = face.h * H, R = 0.72f * std::max(0.78f * hpx, face.w * W), lift = 0.5f * hpx;
    // A quarter turn of the head: "up the face" points left.
    fx::FaceTrack rolled = face;
    rolled.roll = 1.5707963f;
    const Item side = layout(rolled)[1];
    EXPECT_NEAR(side.x, face.cx * W - lift, 1e-2f);
    EXPECT_NEAR(side.y, face.cy * H + R, 1e-2f);
    EXPECT_NEAR(side.angle, 1.5707963f, 1e-5f);

    // Spin and yaw both turn the ring: 0.5 rad/s for 1 s equals a yaw of 0.5 / 0.9.
    units.set(effect.pSpinSpeed, 0.5f);
    units.motionTime() = 1.0f;
    const Item spun = layout(face)[0];
    units.set(effect.pSpinSpeed, 0.0f);
    fx::FaceTrack turned = face;
    turned.yaw = 0.5f / 0.9f;
    const Item yawed = layout(turned)[0];
    EXPECT_NEAR(spun.x, face.cx * W + R * std::sin(0.5f), 1e-2f);
    EXPECT_NEAR(spun.x, yawed.x, 1e-2f);
    EXPECT_NEAR(spun.y, yawed.y, 1e-2f);
}

TEST_F(RingLayout, ExtraSparklesRoundFromEightTimesTheParameter) {
    // A large face keeps every sparkle above the half-pixel threshold.
    const fx::FaceTrack big = faceAt(0.5f, 0.5f, 0.5f, 0.8f);
    units.set(effect.pCount, 5.0f);
    units.motionTime() = 0.3f;
    struct Case {
        float amount;
        int sparkles;
    } cases[] = {{0.0f, 0}, {0.06f, 0}, {0.07f, 1}, {0.5f, 4}, {1.0f, 8}};
    for (const Case& c : cases) {
        units.set(effect.pExtraSparkles, c.amount);
        const auto items = layout(big, 2);
        ASSERT_EQ(static_cast<int>(items.size()), 5 + c.sparkles) << c.amount;
        for (int j = 0; j < c.sparkles; ++j) {
            const Item& s = items[static_cast<size_t>(5 + j)];
            EXPECT_EQ(s.shape, 2);
            EXPECT_FALSE(s.back);
            EXPECT_EQ(s.face, 2);
            EXPECT_FLOAT_EQ(s.rgb[1], 0.95f);
            EXPECT_FLOAT_EQ(s.alpha, 0.9f);
        }
    }
    // Every sparkle has a seed of its own, so that none twinkles in step with
    // another, of its face or of the next.
    units.set(effect.pExtraSparkles, 1.0f);
    std::vector<float> seeds;
    for (const int k : {2, 3}) {
        const auto items = layout(big, k);
        for (std::size_t j = 5; j < items.size(); ++j) seeds.push_back(items[j].seed);
    }
    ASSERT_EQ(seeds.size(), 16u);
    std::sort(seeds.begin(), seeds.end());
    EXPECT_EQ(std::adjacent_find(seeds.begin(), seeds.end()), seeds.end());
}

TEST_F(RingLayout, SparklesJumpToANewPlaceEveryCycle) {
    const fx::FaceTrack big = faceAt(0.5f, 0.5f, 0.5f, 0.8f);
    units.set(effect.pCount, 3.0f);
    units.set(effect.pExtraSparkles, 0.125f);  // one sparkle, seed 100
    const float rate = 0.5f * sinHash(100.0f) + 0.6f, offset = sinHash(200.0f);
    // Two moments inside one cycle share a place; the next cycle has another.
    const float cycleStart = (std::floor(offset + 2.0f * rate) - offset) / rate;
    const auto at = [&](float t) {
        units.motionTime() = t;
        return layout(big).back();
    };
    const Item a = at(cycleStart + 0.3f / rate), b = at(cycleStart + 0.6f / rate), c = at(cycleStart + 1.3f / rate);
    EXPECT_FLOAT_EQ(a.x, b.x);
    EXPECT_FLOAT_EQ(a.y, b.y);
    EXPECT_GT(std::hypot(a.x - c.x, a.y - c.y), 1.0f);
    // Size follows sin(pi * phase): 0.45 sz at mid-cycle.
    const float sz = 0.16f * std::max(0.78f * big.h * H, big.w * W);
    EXPECT_NEAR(at(cycleStart + 0.5f / rate).size, 0.45f * sz, 0.01f * sz);
}

TEST_F(RingLayout, VisibilityFadesEveryItem) {
    units.set(effect.pCount, 10.0f);
    units.set(effect.pExtraSparkles, 1.0f);
    const fx::FaceTrack big = faceAt(0.5f, 0.5f, 0.5f, 0.8f);
    fx::FaceTrack half = big;
    half.visibility = 0.5f;
    units.motionTime() = 0.3f;
    const auto items = layout(half);
    ASSERT_EQ(items.size(), 18u);
    EXPECT_FLOAT_EQ(items[0].alpha, 0.5f);
    EXPECT_FLOAT_EQ(items[5].alpha, 0.425f);
    for (size_t i = 10; i < items.size(); ++i) EXPECT_FLOAT_EQ(items[i].alpha, 0.45f);
}

TEST_F(RingLayout, ParticleLayoutsPlaceNothingHere) {
    units.set(effect.pExtraSparkles, 1.0f);
    for (float l : {3.0f, 4.0f}) {
        units.set(effect.pLayout, l);
        EXPECT_TRUE(layout(face).empty()) << l;
    }
}

TEST_F(RingLayout, BeatPulseGrowsItems) {
    units.set(effect.pCount, 4.0f);
    units.set(effect.pBeatPulse, 1.0f);
    const float still = layout(face)[0].size;
    units.beatEnvelope() = 1.0f;
    EXPECT_NEAR(layout(face)[0].size / still, 1.35f, 1e-4f);
}

}  // namespace
