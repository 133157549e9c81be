// "Float Up" and "Beat Burst": spawning credit, bursts, motion, the cap, and
// particles that follow their face when faces come and go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/effect/frame_units.h"

namespace {

constexpr float W = 640.0f, H = 480.0f;

class Particles : public ::testing::Test {
protected:
    void SetUp() override { units.set(effect.pLayout, 3.0f); }
    void step(float dt, const std::vector<fx::FaceTrack>& faces) {
        // Clearing empties the item list, so that items() shows what this step alone drew;
        // particles and credit carry over from step to step.
        units.clear();
        units.updateParticles(dt, faces, W, H);
    }
    std::vector<fx::FaceTrack> faces(int n) const {
        std::vector<fx::FaceTrack> list;
        for (int i = 0; i < n; ++i) list.push_back(faceAt(0.15f + 0.25f * static_cast<float>(i), 0.5f, 0.1f, 0.2f));
        return list;
    }
    Moravelle effect;
    // Holds on to effect, so it must be declared after it: members are built in the order of
    // declaration.
    FrameUnits units{effect};
};

TEST_F(Particles, FloatUpGivesOffCountParticlesEvery1Point67Seconds) {
    // The rate is 0.6 x count rounds a second at each face: 10 gives 6 rounds a second, and so 10
    // particles in 1.67 s.
    units.set(effect.pCount, 10.0f);
    const auto one = faces(1);
    for (int i = 0; i < 60; ++i) step(1.0f / 60.0f, one);
    // 0.1 of a round a frame; float rounding decides whether the sixth falls in frame 60 or 61.
    EXPECT_GE(units.particles().size(), 5u);
    EXPECT_LE(units.particles().size(), 6u);
    for (int i = 0; i < 60; ++i) step(1.0f / 60.0f, one);
    EXPECT_GE(units.particles().size(), 11u);
    EXPECT_LE(units.particles().size(), 12u);
}

TEST_F(Particles, CreditRunsWholeRoundsAtEveryFace) {
    units.set(effect.pCount, 24.0f);
    const auto two = faces(2);
    units.floatUpCredit() = 1.0f;
    step(0.1f, two);  // 1 + 1.44: two rounds
    EXPECT_EQ(units.particles().size(), 4u);
    EXPECT_NEAR(units.floatUpCredit(), 0.44f, 1e-5f);
    // One round serves each face in turn before the next round starts, so neighbours in the list
    // belong to different faces.
    EXPECT_EQ(units.particles()[0].face, 0);
    EXPECT_EQ(units.particles()[1].face, 1);

    // A long step is held to a credit of 8 and at most 8 rounds.
    units.particles().clear();
    units.floatUpCredit() = 0.0f;
    // 24 x 0.6 x 1 s would be 14.4 rounds. The credit stops at 8, which makes 8 x 2 particles, and
    // the other 6.4 are lost instead of arriving in later steps.
    step(1.0f, two);
    EXPECT_EQ(units.particles().size(), 16u);
    EXPECT_NEAR(units.floatUpCredit(), 0.0f, 1e-6f);
}

TEST_F(Particles, NoFaceDropsTheCreditAndHidesButKeepsAgeingParticles) {
    units.set(effect.pCount, 24.0f);
    units.floatUpCredit() = 0.5f;
    const auto three = faces(3);
    step(0.1f, three);  // 1.94: one round at each of three faces
    ASSERT_EQ(units.particles().size(), 3u);
    EXPECT_EQ(units.items().size(), 3u);

    step(0.1f, {});
    // The 0.94 left from the step before is thrown away, so a returning face does not start with a
    // stored-up round.
    EXPECT_EQ(units.floatUpCredit(), 0.0f);
    ASSERT_EQ(units.particles().size(), 3u);
    EXPECT_TRUE(units.items().empty());
    // Two steps of 0.1 s: a newborn already ages in the step that spawns it, and hiding does not
    // stop the clock.
    EXPECT_NEAR(units.particles()[0].age, 0.2f, 1e-5f);

    // Faces return: each particle is drawn at min(its face, faces - 1).
    const auto one = faces(1);
    units.set(effect.pCount, 3.0f);  // 0.09 of a round: no spawning in this step
    step(0.05f, one);
    const auto items = units.items();
    ASSERT_EQ(items.size(), 3u);
    // Born at faces 0, 1 and 2, all are now drawn at min(face, 0) = 0, the one face there is.
    for (const Item& it : items) EXPECT_EQ(it.face, 0);
}

TEST_F(Particles, ParticlesOfVanishedFacesMoveToTheLastRemainingFace) {
    units.set(effect.pLayout, 4.0f);
    units.set(effect.pCount, 3.0f);
    units.set(effect.pBob, 0.0f);
    units.burstDue() = true;
    step(0.01f, faces(3));
    units.burstDue() = false;
    ASSERT_EQ(units.particles().size(), 9u);
    for (int faceCount : {3, 2, 1}) {
        step(0.2f, faces(faceCount));
        const auto items = units.items();
        ASSERT_EQ(items.size(), 9u);
        for (size_t i = 0; i < 9; ++i) {
            const moravelle::Particle& p = units.particles()[i];
            const int expected = std::min(p.face, faceCount - 1);
            EXPECT_EQ(items[i].face, expected);
            const fx::FaceTrack f = faces(faceCount)[static_cast<size_t>(expected)];
            EXPECT_NEAR(items[i].x, f.cx * W + p.x, 1e-3f);
            // The offsets p.x and p.y count in pixels from a point 0.45 of the face's height above
            // its centre, here 43.2 pixels, with y pointing up.
            EXPECT_NEAR(items[i].y, f.cy * H + 0.45f * f.h * H + p.y, 1e-3f);
        }
    }
}

TEST_F(Particles, ParticlesStayWithTheirTrackAndFadeWhereTheyAreWhenItGoes) {
    units.set(effect.pLayout, 4.0f);
    units.set(effect.pCount, 3.0f);
    units.set(effect.pBob, 0.0f);
    auto tracks = faces(3);
    // Ids 11 to 13 differ from the places 0 to 2, so following the id cannot be mistaken for
    // following the place.
    for (std::uint32_t i = 0; i < 3; ++i) tracks[i].id = 11 + i;
    units.burstDue() = true;
    step(0.01f, tracks);
    units.burstDue() = false;
    ASSERT_EQ(units.particles().size(), 9u);
    step(0.1f, tracks);
    ASSERT_EQ(units.items().size(), 9u);

    // The first track goes: the others move up the list, their particles stay
    // with them, and the gone track's particles stay where they were.
    const std::vector<fx::FaceTrack> rest(tracks.begin() + 1, tracks.end());
    const float dt = 0.1f;
    step(dt, rest);
    const auto after = units.items();
    ASSERT_EQ(after.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        const moravelle::Particle& p = units.particles()[i];
        // Holds only while no particle has been removed, which the count of 9 above makes sure of.
        const size_t born = i / 3;  // three particles at each face, in face order
        // Taken from the full list, not from rest: for the gone track this is the last place it
        // was seen.
        const fx::FaceTrack& f = tracks[born];
        EXPECT_NEAR(after[i].x, f.cx * W + p.x, 1e-3f) << i;
        EXPECT_NEAR(after[i].y, f.cy * H + 0.45f * f.h * H + p.y, 1e-3f) << i;
        if (born == 0) {
            const float u = p.age / p.life;
            // Fades in linearly up to u = 1/6 and out with the square of u: 0.594 at u = 0.1, 0.75
            // at u = 0.5.
            const float envelope = (1.0f - u * u) * std::min(6.0f * u, 1.0f);
            EXPECT_NEAR(after[i].alpha, envelope * (1.0f - dt / moravelle::Particles::kGoneFadeSeconds), 1e-4f) << i;
        } else {
            EXPECT_EQ(after[i].face, static_cast<int>(born) - 1) << i;
        }
    }
    // Half a second after its track went, none of its particles is left.
    for (int i = 0; i < 5; ++i) step(dt, rest);
    EXPECT_EQ(units.particles().size(), 6u);
    for (const moravelle::Particle& p : units.particles()) EXPECT_NE(p.track, 11u);
}

TEST_F(Particles, BurstSpawnsTruncatedCountPerFaceOnBeatFramesOnly) {
    units.set(effect.pLayout, 4.0f);
    // A burst cuts 9.9 down to 9 per face, unlike the ring layouts, which round 9.5 up to 10.
    units.set(effect.pCount, 9.9f);
    const auto two = faces(2);
    step(1.0f / 60.0f, two);
    EXPECT_TRUE(units.particles().empty());
    units.burstDue() = true;
    step(1.0f / 60.0f, two);
    EXPECT_EQ(units.particles().size(), 18u);
    units.burstDue() = false;
    step(1.0f / 60.0f, two);
    EXPECT_EQ(units.particles().size(), 18u);
    // No face, no burst.
    units.burstDue() = true;
    step(1.0f / 60.0f, {});
    EXPECT_EQ(units.particles().size(), 18u);
}

TEST_F(Particles, BurstSlowsToEMinus2Point5AfterOneSecondWhateverTheSteps) {
    units.set(effect.pLayout, 4.0f);
    for (int frames : {10, 60, 100}) {
        units.particles().clear();
        units.burstDue() = true;
        step(0.001f, faces(1));
        units.burstDue() = false;
        ASSERT_FALSE(units.particles().empty());
        std::vector<float> start;
        // Only vx is compared, because vy also gains the upward drift.
        for (const auto& p : units.particles()) start.push_back(p.vx);
        for (int i = 0; i < frames; ++i) step(1.0f / static_cast<float>(frames), faces(1));
        // Particles are matched by index, so all must live past this second. Plain steps of 1 -
        // 2.5 dt would miss the bound: 0.75 to the tenth is 0.056, not 0.082.
        for (size_t i = 0; i < start.size(); ++i)
            EXPECT_NEAR(units.particles()[i].vx / start[i], std::exp(-2.5f), 1e-3f) << frames;
    }
}

TEST_F(Particles, BurstDriftsUpwardFloatUpKeepsItsSpeed) {
    units.set(effect.pLayout, 4.0f);
    units.burstDue() = true;
    step(0.001f, faces(1));
    units.burstDue() = false;
    auto& p = units.particles().front();
    p.vx = p.vy = 0.0f;
    step(0.5f, faces(1));
    // The drift is 30 pixels a second squared on a 1080-line frame, which gives 6.67 pixels a
    // second here. Starting from rest, it shows that the slowing works on the old speed before the
    // drift is added; the other order would leave about 1.9.
    EXPECT_NEAR(p.vy, 30.0f * 0.5f * H / 1080.0f, 1e-4f);

    units.set(effect.pLayout, 3.0f);
    units.particles().clear();
    units.floatUpCredit() = 1.0f;
    step(0.001f, faces(1));
    ASSERT_EQ(units.particles().size(), 1u);
    const float vx = units.particles()[0].vx, vy = units.particles()[0].vy;
    EXPECT_GT(vy, 0.0f);
    step(0.5f, faces(1));
    // Read through the list again, not through a reference: half a second of credit can add
    // particles and move the storage. The equality is exact, since nothing may touch the speed.
    EXPECT_EQ(units.particles()[0].vx, vx);
    EXPECT_EQ(units.particles()[0].vy, vy);
}

TEST_F(Particles, OtherLayoutsEmptyTheList) {
    units.floatUpCredit() = 3.0f;
    step(0.01f, faces(1));
    ASSERT_EQ(units.particles().size(), 3u);
    units.set(effect.pLayout, 0.0f);
    step(0.01f, faces(1));
    EXPECT_TRUE(units.particles().empty());
    units.set(effect.pLayout, 3.0f);
    step(0.01f, faces(1));
    EXPECT_TRUE(units.particles().empty());
}

TEST_F(Particles, TheNewest400Survive) {
    units.set(effect.pLayout, 4.0f);
    units.set(effect.pCount, 24.0f);
    const auto eight = faces(8);
    for (int beat = 0; beat < 3; ++beat) {
        units.burstDue() = true;
        step(0.001f, eight);
    }
    const auto& list = units.particles();
    ASSERT_EQ(list.size(), 400u);
    // 3 x 192 born; the 176 oldest (all of the first burst but 16) are gone.
    int oldest = 0;
    // Ages tell the bursts apart: 0.003 s for the first, 0.002 and 0.001 for the later ones. Of
    // the first, 192 - 176 = 16 remain.
    for (const auto& p : list) oldest += std::fabs(p.age - 0.003f) < 1e-5f;
    EXPECT_EQ(oldest, 16);
    for (size_t i = 1; i < list.size(); ++i) EXPECT_GE(list[i - 1].age, list[i].age - 1e-6f);
    EXPECT_LE(units.items().size(), 400u);
}

// Over its life a particle fades in quickly (full by a sixth of it), then
// fades out toward its end, and grows from a little over half its size to
// full size by a quarter of its life.
TEST_F(Particles, EnvelopeFadesInOverASixthAndOutTowardTheEnd) {
    units.set(effect.pBob, 0.0f);
    units.set(effect.pWobble, 0.0f);
    units.floatUpCredit() = 1.0f;
    // With dt = 0 the credit set by hand is all there is to spend, and the particle is born at age
    // 0.
    step(0.0f, faces(1));
    ASSERT_EQ(units.particles().size(), 1u);
    // The reference stays good through the steps below because dt = 0 neither spawns nor expires
    // anything.
    moravelle::Particle& p = units.particles()[0];
    p.life = 2.0f;
    p.spin = 0.0f;
    const float size = p.size;
    struct Sample {
        float u, alpha, scale;
    };
    p.age = 0.0f;
    step(0.0f, faces(1));
    EXPECT_TRUE(units.items().empty()) << "born invisible";
    std::vector<Sample> samples;
    for (int i = 1; i < 100; ++i) {
        p.age = p.life * static_cast<float>(i) / 100.0f;
        step(0.0f, faces(1));
        const auto items = units.items();
        ASSERT_EQ(items.size(), 1u) << i;
        samples.push_back({static_cast<float>(i) / 100.0f, items[0].alpha, items[0].size / size});
    }
    EXPECT_LT(samples.front().alpha, 0.1f) << "faint at first";
    EXPECT_LT(samples.back().alpha, 0.05f) << "all but gone at the end";
    EXPECT_NEAR(samples.front().scale, 0.6f, 0.02f) << "a little over half its size at first";
    float peak = 0.0f;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const Sample &a = samples[i - 1], &b = samples[i];
        SCOPED_TRACE(testing::Message() << "u = " << b.u);
        // Each fade flag asks that the whole pair lies on one side of the turn; the pair 0.16 and
        // 0.17 straddles 1/6 and is tested for neither.
        const bool fadingIn = b.u <= 1.0f / 6.0f, fadingOut = a.u >= 1.0f / 6.0f, growing = b.u < 0.25f;
        EXPECT_TRUE(!fadingIn || b.alpha > a.alpha) << "fading in";
        EXPECT_TRUE(!fadingOut || b.alpha < a.alpha) << "fading out";
        // The bound at 0.3 follows from the fade-out, which has fallen to 1 - 0.09 = 0.91 there.
        EXPECT_TRUE(b.u <= 1.0f / 6.0f || b.u >= 0.3f || b.alpha > 0.9f) << "nearly full soon after";
        EXPECT_TRUE(!growing || b.scale > a.scale) << "growing";
        EXPECT_TRUE(growing || std::fabs(b.scale - 1.0f) < 1e-3f) << "grown";
        peak = std::max(peak, b.alpha);
    }
    EXPECT_GT(peak, 0.95f);
}

}  // namespace
