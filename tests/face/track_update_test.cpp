// The track rules, driven with chosen detections and time steps.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fx/face/track_update.h"

namespace {

using fx::FaceDetection;
using fx::FaceTrack;

constexpr float kPi = 3.14159265f;

// A face box of the given centre and size with level eyes across its upper
// half and the nose between them.
FaceDetection face(float cx, float cy, float w, float h, float confidence = 0.9f) {
    FaceDetection d{};
    d.x0 = cx - w / 2;
    d.x1 = cx + w / 2;
    d.y0 = cy - h / 2;
    d.y1 = cy + h / 2;
    d.confidence = confidence;
    const float lm[10] = {cx - w / 4, cy + h / 8, cx + w / 4, cy + h / 8, cx, cy, cx - w / 5, cy - h / 4, cx, cy};
    std::copy(lm, lm + 10, d.landmarks);
    return d;
}

FaceTrack track(float cx, float cy, float w, float h, bool confirmed = true) {
    FaceTrack t;
    const FaceDetection d = face(cx, cy, w, h);
    t.cx = cx;
    t.cy = cy;
    t.w = w;
    t.h = h;
    std::copy(d.landmarks, d.landmarks + 10, t.landmarks);
    t.hits = confirmed ? 2 : 1;
    t.confirmed = confirmed;
    return t;
}

fx::FaceTrackerSettings settings(float smoothing = 0.6f, float minConfidence = 0.55f, int maxFaces = 4) {
    fx::FaceTrackerSettings s;
    s.smoothing = smoothing;
    s.minConfidence = minConfidence;
    s.maxFaces = maxFaces;
    return s;
}

struct Tracks {
    std::vector<FaceTrack> list;
    fx::TrackMatchScratch scratch;
    void step(float dt, const fx::FaceTrackerSettings& s, const std::vector<FaceDetection>* seen = nullptr,
              float aspect = 1.0f) {
        fx::updateTracks(list, scratch, dt, s, seen != nullptr, seen ? seen->data() : nullptr,
                         seen ? static_cast<int>(seen->size()) : 0, aspect);
    }
};

TEST(TrackUpdate, PullTowardsTheDetectionBySmoothing) {
    struct Case {
        float smoothing, centreShare, sizeShare;
    } cases[] = {
        {0.0f, 0.9f, 0.72f},  {1.0f, 0.2f, 0.16f}, {0.6f, 0.48f, 0.384f},
        {-2.0f, 0.9f, 0.72f}, {7.0f, 0.2f, 0.16f},  // out of range behaves as 0 and 1
    };
    for (const Case& c : cases) {
        Tracks t;
        t.list.push_back(track(0.5f, 0.5f, 0.2f, 0.2f));
        const std::vector<FaceDetection> seen{face(0.6f, 0.4f, 0.3f, 0.25f)};
        t.step(0.0f, settings(c.smoothing), &seen);
        ASSERT_EQ(t.list.size(), 1u);
        const FaceTrack& r = t.list[0];
        EXPECT_NEAR(r.cx, 0.5f + 0.1f * c.centreShare, 1e-5f) << c.smoothing;
        EXPECT_NEAR(r.cy, 0.5f - 0.1f * c.centreShare, 1e-5f) << c.smoothing;
        EXPECT_NEAR(r.w, 0.2f + 0.1f * c.sizeShare, 1e-5f) << c.smoothing;
        EXPECT_NEAR(r.h, 0.2f + 0.05f * c.sizeShare, 1e-5f) << c.smoothing;
        // Landmarks move by the centre's share.
        EXPECT_NEAR(r.landmarks[4], 0.5f + 0.1f * c.centreShare, 1e-5f) << c.smoothing;
    }
}

TEST(TrackUpdate, VelocityFromThePullOverTheTimeSinceSeen) {
    struct Case {
        float sinceSeen, dt, vx;  // pull 0.48 x 0.05 = 0.024
    } cases[] = {
        {0.0f, 0.0f, 0.5f * 0.024f * 120.0f},      // a step of 0 counts as 1/120 s
        {0.001f, 0.002f, 0.5f * 0.024f * 120.0f},  // 0.003 s is below the floor too
        {0.09f, 0.01f, 0.5f * 0.024f / 0.1f},      // elapsed includes this frame's step
        {0.2f, 0.05f, 0.5f * 0.024f / 0.25f},
    };
    for (const Case& c : cases) {
        Tracks t;
        t.list.push_back(track(0.5f, 0.5f, 0.2f, 0.2f));
        t.list[0].sinceSeen = c.sinceSeen;
        t.list[0].vx = 0.0f;
        const std::vector<FaceDetection> seen{face(0.55f, 0.5f, 0.2f, 0.2f)};
        t.step(c.dt, settings(0.6f), &seen);
        EXPECT_NEAR(t.list[0].vx, c.vx, 1e-4f) << c.sinceSeen << " + " << c.dt;
        EXPECT_NEAR(t.list[0].vy, 0.0f, 1e-6f);
        EXPECT_EQ(t.list[0].sinceSeen, 0.0f);
    }
}

TEST(TrackUpdate, PredictionCoastsOnADyingVelocity) {
    Tracks t;
    t.list.push_back(track(0.5f, 0.5f, 0.2f, 0.2f));
    t.list[0].vx = 0.3f;
    t.list[0].vy = -0.6f;
    t.step(0.1f, settings());
    EXPECT_NEAR(t.list[0].cx, 0.53f, 1e-6f);
    EXPECT_NEAR(t.list[0].cy, 0.44f, 1e-6f);
    EXPECT_NEAR(t.list[0].vx, 0.3f * std::exp(-0.3f), 1e-6f);
    EXPECT_NEAR(t.list[0].vy, -0.6f * std::exp(-0.3f), 1e-6f);
    EXPECT_NEAR(t.list[0].sinceSeen, 0.1f, 1e-7f);
}

TEST(TrackUpdate, ConfirmationAndFades) {
    // A track is born unconfirmed and invisible; a second detection confirms it
    // and it fades in at 5 a second; unseen for 0.45 s it fades out at 3.
    Tracks t;
    const fx::FaceTrackerSettings s = settings();
    const std::vector<FaceDetection> seen{face(0.5f, 0.5f, 0.2f, 0.2f)};
    const float dt = 1.0f / 60.0f;
    t.step(dt, s, &seen);
    ASSERT_EQ(t.list.size(), 1u);
    EXPECT_EQ(t.list[0].hits, 1);
    EXPECT_FALSE(t.list[0].confirmed);
    EXPECT_EQ(t.list[0].visibility, 0.0f);
    for (int i = 0; i < 5; ++i) t.step(dt, s);
    EXPECT_EQ(t.list[0].visibility, 0.0f) << "a track seen once is never shown";
    t.step(dt, s, &seen);
    EXPECT_EQ(t.list[0].hits, 2);
    EXPECT_TRUE(t.list[0].confirmed);
    EXPECT_NEAR(t.list[0].visibility, 5.0f * dt, 1e-6f);

    struct Step {
        float dt, sinceSeen, visibilityBefore, visibilityAfter;
    } steps[] = {
        {0.1f, 0.0f, 0.2f, 0.6f},                                 // fading in: 0.2 + 0.8 x 0.5
        {0.2f, 0.0f, 0.1f, 1.0f},                                 // 0.2 s completes a fade-in
        {0.01f, 0.0f, 0.9985f, 1.0f},                             // within 0.003 of the target snaps to it
        {0.1f, 0.3f, 1.0f, 1.0f},                                 // unseen for 0.4 s in all: still shown
        {0.1f, 0.4f, 1.0f, 0.7f},                                 // 0.5 s: fading out at 3
        {0.1f, 0.5f, 0.5f, 0.35f},    {0.34f, 0.5f, 0.9f, 0.0f},  // a third of a second completes a fade-out
        {0.01f, 0.5f, 0.0025f, 0.0f},                             // snaps to 0
    };
    for (const Step& st : steps) {
        FaceTrack& tr = t.list[0];
        tr.sinceSeen = st.sinceSeen;
        tr.visibility = st.visibilityBefore;
        t.step(st.dt, s);
        ASSERT_EQ(t.list.size(), 1u);
        EXPECT_NEAR(t.list[0].visibility, st.visibilityAfter, 1e-5f) << st.dt << " from " << st.visibilityBefore;
    }
}

TEST(TrackUpdate, RemovalTimes) {
    struct Case {
        bool confirmed;
        float sinceSeen, visibility, dt;
        bool kept;
    } cases[] = {
        {false, 0.32f, 0.0f, 0.02f, true},    // 0.34 s unseen
        {false, 0.34f, 0.0f, 0.02f, false},   // 0.36 s: gone without ever being shown
        {true, 1.0f, 0.0f, 0.1f, true},       // faded out but only 1.1 s unseen
        {true, 1.19f, 0.0f, 0.02f, false},    // 1.21 s and faded out
        {true, 1.3f, 0.5f, 0.02f, true},      // still fading: 0.47 after this frame
        {true, 1.3f, 0.003f, 0.001f, false},  // its last bit of fade snaps to 0
    };
    for (const Case& c : cases) {
        Tracks t;
        t.list.push_back(track(0.5f, 0.5f, 0.2f, 0.2f, c.confirmed));
        t.list[0].sinceSeen = c.sinceSeen;
        t.list[0].visibility = c.visibility;
        t.step(c.dt, settings());
        EXPECT_EQ(t.list.size(), c.kept ? 1u : 0u)
            << (c.confirmed ? "confirmed " : "unconfirmed ") << c.sinceSeen << " + " << c.dt;
    }
}

TEST(TrackUpdate, RemovalKeepsTheOrderOfTheRest) {
    Tracks t;
    for (int i = 0; i < 4; ++i) t.list.push_back(track(0.1f + 0.2f * static_cast<float>(i), 0.5f, 0.1f, 0.1f, i != 1));
    t.list[1].sinceSeen = 0.4f;
    t.step(0.01f, settings());
    ASSERT_EQ(t.list.size(), 3u);
    EXPECT_FLOAT_EQ(t.list[0].cx, 0.1f);
    EXPECT_FLOAT_EQ(t.list[1].cx, 0.5f);
    EXPECT_FLOAT_EQ(t.list[2].cx, 0.7f);
}

TEST(TrackUpdate, ConfidenceBand) {
    // "Min Confidence" 0.6: from 0.48 a detection keeps a known face, from 0.6 it may start one.
    struct Case {
        float confidence;
        bool keepsTrack, startsTrack;
    } cases[] = {
        {0.47f, false, false}, {0.485f, true, false}, {0.59f, true, false}, {0.6f, true, true}, {0.95f, true, true},
    };
    for (const Case& c : cases) {
        Tracks kept;
        kept.list.push_back(track(0.3f, 0.5f, 0.2f, 0.2f));
        kept.list[0].sinceSeen = 0.3f;
        const std::vector<FaceDetection> near{face(0.31f, 0.5f, 0.2f, 0.2f, c.confidence)};
        kept.step(0.01f, settings(0.6f, 0.6f), &near);
        ASSERT_EQ(kept.list.size(), 1u) << c.confidence;
        EXPECT_EQ(kept.list[0].sinceSeen == 0.0f, c.keepsTrack) << c.confidence;

        Tracks fresh;
        fresh.step(0.01f, settings(0.6f, 0.6f), &near);
        EXPECT_EQ(fresh.list.size(), c.startsTrack ? 1u : 0u) << c.confidence;
    }
}

TEST(TrackUpdate, MaxFacesLimitsOnlyNewTracks) {
    const std::vector<FaceDetection> two{face(0.25f, 0.5f, 0.2f, 0.2f), face(0.75f, 0.5f, 0.2f, 0.2f)};
    struct Case {
        int maxFaces, existing;
        size_t after;
    } cases[] = {
        {1, 0, 1}, {2, 0, 2}, {8, 0, 2}, {1, 1, 1},  // the existing track takes its face, the other starts nothing
        {1, 3, 3},                                   // lowering the limit removes nothing
    };
    for (const Case& c : cases) {
        Tracks t;
        // The first existing track sits on the first face, the others on none.
        for (int i = 0; i < c.existing; ++i)
            t.list.push_back(track(0.25f, 0.5f + 0.3f * static_cast<float>(i), 0.2f, 0.2f));
        t.step(0.01f, settings(0.6f, 0.55f, c.maxFaces), &two);
        EXPECT_EQ(t.list.size(), c.after) << "max " << c.maxFaces << " with " << c.existing;
    }
}

TEST(TrackUpdate, GreedyMatchingAndSecondTracksOnTheSameFace) {
    // Two detections on one track: the better pair wins, the loser is unmatched
    // and starts its own track when confident.
    Tracks t;
    t.list.push_back(track(0.5f, 0.5f, 0.2f, 0.2f));
    const std::vector<FaceDetection> seen{face(0.56f, 0.5f, 0.2f, 0.2f), face(0.51f, 0.5f, 0.2f, 0.2f)};
    t.step(0.0f, settings(0.0f), &seen);
    ASSERT_EQ(t.list.size(), 2u);
    EXPECT_NEAR(t.list[0].cx, 0.5f + 0.9f * 0.01f, 1e-5f);  // pulled to the nearer one
    EXPECT_FLOAT_EQ(t.list[1].cx, 0.56f);                   // the other starts a track
    EXPECT_EQ(t.list[1].hits, 1);

    // Each of two tracks takes its own face, whatever the detection order.
    Tracks pair;
    pair.list.push_back(track(0.3f, 0.5f, 0.2f, 0.2f));
    pair.list.push_back(track(0.7f, 0.5f, 0.2f, 0.2f));
    const std::vector<FaceDetection> swapped{face(0.71f, 0.5f, 0.2f, 0.2f), face(0.29f, 0.5f, 0.2f, 0.2f)};
    pair.step(0.0f, settings(0.0f), &swapped);
    ASSERT_EQ(pair.list.size(), 2u);
    EXPECT_NEAR(pair.list[0].cx, 0.3f - 0.009f, 1e-5f);
    EXPECT_NEAR(pair.list[1].cx, 0.7f + 0.009f, 1e-5f);

    // Neither overlapping nor near: no pair, so a second track.
    Tracks far;
    far.list.push_back(track(0.2f, 0.5f, 0.1f, 0.1f));
    const std::vector<FaceDetection> away{face(0.8f, 0.5f, 0.1f, 0.1f)};
    far.step(0.0f, settings(), &away);
    EXPECT_EQ(far.list.size(), 2u);
    EXPECT_FLOAT_EQ(far.list[0].cx, 0.2f);
}

TEST(TrackUpdate, DistanceIsMeasuredInPictureHeights) {
    // A track 0.1 high; a small detection 0.06 to the right in x. On a square
    // picture that is 0.6 heights (near enough); at 16:9 it is 1.07 (too far).
    const std::vector<FaceDetection> seen{face(0.56f, 0.5f, 0.01f, 0.01f)};
    const struct {
        float aspect;
        bool matched;
    } cases[] = {{1.0f, true}, {16.0f / 9.0f, false}};
    for (const auto& c : cases) {
        Tracks t;
        t.list.push_back(track(0.5f, 0.5f, 0.1f, 0.1f));
        t.step(0.0f, settings(), &seen, c.aspect);
        EXPECT_EQ(t.list[0].hits == 3, c.matched) << c.aspect;
    }
}

TEST(TrackUpdate, NoResultsAndEmptyResults) {
    Tracks t;
    t.list.push_back(track(0.5f, 0.5f, 0.2f, 0.2f, false));
    const std::vector<FaceDetection> none;
    t.step(0.2f, settings(), &none);  // new results without faces: aged, nothing created
    ASSERT_EQ(t.list.size(), 1u);
    EXPECT_NEAR(t.list[0].sinceSeen, 0.2f, 1e-7f);
    t.step(0.2f, settings());
    EXPECT_TRUE(t.list.empty());
    t.step(0.2f, settings());  // an empty list stays empty
    EXPECT_TRUE(t.list.empty());
}

TEST(TrackUpdate, RollAndYawFromTheLandmarks) {
    // Landmarks: eye 0, eye 1, nose. Roll is the eye line's angle with x scaled by
    // the aspect; yaw the nose's offset from the eyes' midpoint in half eye distances.
    struct Case {
        float eye0x, eye0y, eye1x, eye1y, nosex;
        float aspect, roll, yaw;
    } cases[] = {
        {0.4f, 0.5f, 0.6f, 0.5f, 0.5f, 1.0f, 0.0f, 0.0f},
        {0.4f, 0.5f, 0.6f, 0.7f, 0.5f, 1.0f, kPi / 4, 0.0f},  // left eye low: counter-clockwise
        {0.4f, 0.5f, 0.6f, 0.3f, 0.5f, 1.0f, -kPi / 4, 0.0f},
        {0.4f, 0.5f, 0.6f, 0.5f + 0.2f * 16 / 9, 0.5f, 16.0f / 9.0f, kPi / 4, 0.0f},
        {0.4f, 0.5f, 0.6f, 0.5f, 0.55f, 1.0f, 0.0f, 0.5f},     // nose right of the middle
        {0.4f, 0.5f, 0.6f, 0.5f, 0.2f, 1.0f, 0.0f, -1.0f},     // clamped
        {0.5f, 0.5f, 0.5f, 0.5f, 0.6f, 1.0f, 0.3f, 1.0f},      // eyes in one point: roll kept
        {0.5f, 0.5f, 0.5f, 0.5f, 0.50005f, 1.0f, 0.3f, 0.5f},  // against the 0.0001 floor
    };
    for (const Case& c : cases) {
        Tracks t;
        t.list.push_back(track(0.5f, 0.5f, 0.2f, 0.2f));
        FaceTrack& tr = t.list[0];
        tr.roll = 0.3f;  // kept when the eyes give no line
        const float lm[6] = {c.eye0x, c.eye0y, c.eye1x, c.eye1y, c.nosex, 0.45f};
        std::copy(lm, lm + 6, tr.landmarks);
        t.step(0.125f, settings(), nullptr, c.aspect);  // long enough to reach both targets
        const float expectedRoll = c.eye0x == c.eye1x && c.eye0y == c.eye1y ? 0.3f : c.roll;
        EXPECT_NEAR(t.list[0].roll, expectedRoll, 1e-4f) << c.eye1y << " nose " << c.nosex;
        EXPECT_NEAR(t.list[0].yaw, c.yaw, 1e-3f) << c.eye1y << " nose " << c.nosex;
    }
}

TEST(TrackUpdate, RollAndYawRates) {
    struct Case {
        float dt, roll, yaw;  // from 0 towards roll pi/4 and yaw 0.5
    } cases[] = {
        {0.01f, 0.1f * kPi / 4, 0.08f * 0.5f},
        {0.05f, 0.5f * kPi / 4, 0.4f * 0.5f},
        {0.1f, kPi / 4, 0.8f * 0.5f},  // roll arrives at 0.1 s
        {0.125f, kPi / 4, 0.5f},       // yaw at 0.125 s
    };
    for (const Case& c : cases) {
        Tracks t;
        t.list.push_back(track(0.5f, 0.5f, 0.2f, 0.2f));
        const float lm[6] = {0.4f, 0.5f, 0.6f, 0.7f, 0.55f, 0.45f};
        std::copy(lm, lm + 6, t.list[0].landmarks);
        t.step(c.dt, settings());
        EXPECT_NEAR(t.list[0].roll, c.roll, 1e-5f) << c.dt;
        EXPECT_NEAR(t.list[0].yaw, c.yaw, 1e-5f) << c.dt;
    }
}

TEST(TrackUpdate, RollTakesTheShorterWayRound) {
    // Eye line at `measured` radians; roll moves 10 x dt of the way there the
    // short way, and stays within -pi..pi.
    const float d2 = 2.0f * kPi / 180.0f;
    struct Case {
        float roll, measured, dt, after;
    } cases[] = {
        {0.1f, -0.1f, 0.05f, 0.0f},                   // upright: as before
        {kPi - d2, -kPi + d2, 0.05f, kPi},            // across +-pi: half of 4 degrees, not of 352
        {kPi - d2, -kPi + d2, 0.1f, -kPi + d2},       // arrives, on the other side
        {-kPi + d2, kPi - d2, 0.05f, -kPi},           // and back
        {kPi - d2, -kPi + 3 * d2, 0.05f, -kPi + d2},  // past pi: wrapped into -pi..pi
        {3.0f, -3.0f, 0.0f, 3.0f},                    // no time, no turn
    };
    for (const Case& c : cases) {
        Tracks t;
        t.list.push_back(track(0.5f, 0.5f, 0.2f, 0.2f));
        FaceTrack& tr = t.list[0];
        tr.roll = c.roll;
        const float lm[6] = {0.5f, 0.5f, 0.5f + 0.2f * std::cos(c.measured), 0.5f + 0.2f * std::sin(c.measured),
                             0.5f, 0.45f};
        std::copy(lm, lm + 6, tr.landmarks);
        t.step(c.dt, settings());
        // -pi and pi are the same angle.
        EXPECT_NEAR(std::remainder(t.list[0].roll - c.after, 2.0f * kPi), 0.0f, 1e-4f)
            << c.roll << " towards " << c.measured << " in " << c.dt;
        EXPECT_LE(std::fabs(t.list[0].roll), kPi + 1e-6f);
    }

    // Upside down with +-2 degrees of noise: the roll stays near pi in every
    // frame instead of flailing through upright.
    Tracks t;
    t.list.push_back(track(0.5f, 0.5f, 0.2f, 0.2f));
    t.list[0].roll = kPi;
    for (int i = 0; i < 60; ++i) {
        const float measured = kPi + (i % 2 ? d2 : -d2);
        const float lm[4] = {0.5f, 0.5f, 0.5f + 0.2f * std::cos(measured), 0.5f + 0.2f * std::sin(measured)};
        std::copy(lm, lm + 4, t.list[0].landmarks);
        t.step(1.0f / 60.0f, settings());
        EXPECT_GT(std::fabs(t.list[0].roll), kPi - d2) << "frame " << i;
    }
}

}  // namespace
