// The track rules, driven with chosen detections and time steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fx/face/track_update.h"

namespace {

using fx::FaceDetection;
using fx::FaceTrack;
using fx::FilteredTrack;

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

FilteredTrack track(float cx, float cy, float w, float h, bool confirmed = true) {
    FilteredTrack t;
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
    std::vector<FilteredTrack> list;
    fx::TrackMatchScratch scratch;
    void step(float dt, const fx::FaceTrackerSettings& s, const std::vector<FaceDetection>* seen = nullptr,
              float aspect = 1.0f, float age = 0.0f) {
        fx::updateTracks(list, scratch, dt, s, seen != nullptr, seen ? seen->data() : nullptr,
                         seen ? static_cast<int>(seen->size()) : 0, aspect, age);
    }
};

// Where the filter has the track: what is drawn plus the correction still to show.
float estimateX(const FilteredTrack& t) { return t.cx + t.glide[0]; }

// A track that has seen enough detections for the steady gains.
FilteredTrack settled(float cx, float cy, float w, float h) {
    FilteredTrack t = track(cx, cy, w, h);
    t.hits = 40;
    t.sinceMeasured = 0.05f;
    return t;
}

// How a settled still track at x 0.5 answers a face that jumped by `step` in
// x and stays there, seen every 3 frames at 60 frames a second: the share of
// the step the first detection corrects (position and size), whether the drawn
// box jumped at once, the largest overshoot past the new place (in steps), and
// the frames until the drawn centre stays within 5 % of the step of it.
struct StepAnswer {
    float firstShare = 0, firstSizeShare = 0;
    bool drawnJumped = false;
    float overshoot = 0;
    int settledAfter = 0;
    float landmarkOff = 0;  // the nose's distance from the face's at the end, in steps
};

StepAnswer answerToAStep(float smoothing, float step) {
    Tracks t;
    t.list.push_back(settled(0.5f, 0.5f, 0.2f, 0.2f));
    const fx::FaceTrackerSettings s = settings(smoothing);
    const float dt = 1.0f / 60.0f;
    StepAnswer a;
    // The jumped face, a little larger as well.
    const std::vector<FaceDetection> jumped{face(0.5f + step, 0.5f, 0.2f + step, 0.2f)};
    t.step(0.0f, s, &jumped);
    const FilteredTrack& r = t.list[0];
    a.firstShare = (estimateX(r) - 0.5f) / step;
    a.firstSizeShare = (r.w + r.glide[2] - 0.2f) / step;
    a.drawnJumped = r.cx != 0.5f || r.w != 0.2f;
    for (int f = 1; f <= 240; ++f) {
        t.step(dt, s, f % 3 == 0 ? &jumped : nullptr);
        const float off = (t.list[0].cx - 0.5f) / step - 1.0f;
        a.overshoot = std::max(a.overshoot, off);
        if (std::fabs(off) > 0.05f) a.settledAfter = f + 1;
    }
    a.landmarkOff = std::fabs(t.list[0].landmarks[4] - (0.5f + step)) / step;
    return a;
}

TEST(TrackUpdate, AJumpIsFollowedFasterWithLessSmoothing) {
    // A face that jumps by 15 % of its height is a change of course, not
    // scatter. Every setting follows it: a detection moves the estimate part
    // of the way (never all of it, never none), the drawn box glides there
    // instead of jumping, the size follows more calmly than the position, and
    // the overshoot the learnt speed brings stays under two thirds of the
    // jump and dies out within three seconds. Less smoothing takes a larger
    // share and settles sooner.
    const float step = 0.03f;
    const float smoothings[] = {0.0f, 0.3f, 0.6f, 1.0f};
    StepAnswer previous;
    for (size_t i = 0; i < std::size(smoothings); ++i) {
        const float smoothing = smoothings[i];
        const StepAnswer a = answerToAStep(smoothing, step);
        SCOPED_TRACE(smoothing);
        EXPECT_GT(a.firstShare, 0.0f);
        EXPECT_LT(a.firstShare, 1.0f);
        EXPECT_GT(a.firstSizeShare, 0.0f);
        EXPECT_LT(a.firstSizeShare, a.firstShare);
        EXPECT_FALSE(a.drawnJumped);
        EXPECT_LT(a.overshoot, 2.0f / 3.0f);
        EXPECT_LE(a.settledAfter, 180);
        EXPECT_LT(a.landmarkOff, 0.05f);
        if (i > 0) {
            EXPECT_LT(a.firstShare, previous.firstShare);
            EXPECT_GT(a.settledAfter, previous.settledAfter);
        }
        previous = a;
    }
    // "Smoothing" outside 0..1 answers as its nearer end.
    for (const auto& [outside, end] : {std::pair{-2.0f, 0.0f}, std::pair{7.0f, 1.0f}}) {
        const StepAnswer a = answerToAStep(outside, step), b = answerToAStep(end, step);
        EXPECT_EQ(a.firstShare, b.firstShare) << outside;
        EXPECT_EQ(a.overshoot, b.overshoot) << outside;
        EXPECT_EQ(a.settledAfter, b.settledAfter) << outside;
    }
}

TEST(TrackUpdate, ErrorsAreMeasuredWhereTheTrackWasAtTheCapture) {
    // A settled track moving at 0.3 a second gets a detection whose picture
    // was captured `age` seconds ago, `ahead` of where the track was then.
    // Only `ahead` is an error: on the track's path nothing is corrected, and
    // otherwise the track ends as it would have, had the same detection come
    // at its capture and the track moved on since.
    struct Case {
        float age, ahead, sinceMeasured;
    } cases[] = {
        {0.0f, 0.0f, 0.05f},     // in this frame's picture, on the track
        {0.05f, 0.0f, 0.1f},     // three frames old, where the track was then
        {0.05f, 0.01f, 0.1f},    // three frames old, ahead of where the track was
        {0.1f, 0.02f, 0.15f},    // six frames old
        {0.05f, -0.02f, 0.15f},  // behind, 0.1 s after the previous capture
        {0.02f, 0.01f, 0.02f},   // captured together with the previous one
    };
    const float speed = 0.3f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "age " << c.age << " ahead " << c.ahead);
        const float then = 0.5f - speed * c.age;  // where the track was at the capture
        const std::vector<FaceDetection> seen{face(then + c.ahead, 0.5f, 0.2f, 0.2f)};

        Tracks late;
        late.list.push_back(settled(0.5f, 0.5f, 0.2f, 0.2f));
        late.list[0].vx = speed;
        late.list[0].sinceMeasured = c.sinceMeasured;
        late.step(0.0f, settings(0.6f), &seen, 1.0f, c.age);
        const FilteredTrack& r = late.list[0];
        EXPECT_FLOAT_EQ(r.sinceMeasured, c.age) << "times are counted from the capture";
        if (c.ahead == 0.0f) {
            EXPECT_NEAR(r.vx, speed, 1e-6f);
            EXPECT_NEAR(estimateX(r), 0.5f, 1e-6f);
            continue;
        }
        EXPECT_GT((r.vx - speed) * c.ahead, 0.0f) << "the speed turns toward the face";

        // The same detection on time: the track where it was at the capture,
        // its previous capture as long before, then moved on by `age`.
        Tracks onTime;
        onTime.list.push_back(settled(then, 0.5f, 0.2f, 0.2f));
        onTime.list[0].vx = speed;
        onTime.list[0].sinceMeasured = c.sinceMeasured - c.age;
        onTime.step(0.0f, settings(0.6f), &seen);
        onTime.step(c.age, settings(0.6f));
        EXPECT_NEAR(r.vx, onTime.list[0].vx, 1e-4f);
        EXPECT_NEAR(estimateX(r), estimateX(onTime.list[0]), 1e-5f);
    }

    // Captures together give the speed a finite change, no larger than
    // captures a frame of a fast camera (1/120 s) apart do.
    float change[2] = {};
    for (int k = 0; k < 2; ++k) {
        Tracks t;
        t.list.push_back(settled(0.5f, 0.5f, 0.2f, 0.2f));
        t.list[0].sinceMeasured = k == 0 ? 0.0f : 1.0f / 120.0f;
        const std::vector<FaceDetection> seen{face(0.52f, 0.5f, 0.2f, 0.2f)};
        t.step(0.0f, settings(0.6f), &seen);
        change[k] = t.list[0].vx;
    }
    EXPECT_TRUE(std::isfinite(change[0]));
    EXPECT_GT(change[1], 0.0f);
    EXPECT_LE(change[0], change[1] * 1.0001f);
}

TEST(TrackUpdate, NewTracksLearnTheirSpeedFromTheSecondDetection) {
    // Two detections fix position and speed exactly; later ones weigh in less
    // and less until the steady share.
    Tracks t;
    const fx::FaceTrackerSettings s = settings(1.0f);
    const float dt = 1.0f / 60.0f;
    for (int i = 0; i <= 12; ++i) {
        const std::vector<FaceDetection> seen{face(0.3f + 0.2f * static_cast<float>(i) * 3 * dt, 0.5f, 0.2f, 0.2f)};
        if (i > 0)
            for (int k = 0; k < 2; ++k) t.step(dt, s);
        t.step(i > 0 ? dt : 0.0f, s, &seen);
        ASSERT_EQ(t.list.size(), 1u);
        if (i == 0) continue;
        EXPECT_NEAR(t.list[0].vx, 0.2f, 1e-3f) << "detection " << i + 1;
        EXPECT_NEAR(estimateX(t.list[0]), 0.3f + 0.2f * static_cast<float>(i) * 3 * dt, 1e-4f) << i + 1;
    }
}

TEST(TrackUpdate, ACorrectionIsShownEvenlyOverTwoDetectionIntervals) {
    // Detections every 3 frames: a correction is drawn in six equal steps,
    // so that a detection a frame late leaves no frame without a step.
    Tracks t;
    const fx::FaceTrackerSettings s = settings(0.6f);
    const float dt = 1.0f / 60.0f;
    t.list.push_back(settled(0.5f, 0.5f, 0.2f, 0.2f));
    const std::vector<FaceDetection> still{face(0.5f, 0.5f, 0.2f, 0.2f)};
    for (int i = 0; i < 8; ++i) t.step(dt, s, i % 3 == 2 ? &still : nullptr);  // the cadence: every 3rd frame
    t.list[0].sinceMeasured = 0.05f;
    t.list[0].vx = 0.0f;
    const std::vector<FaceDetection> moved{face(0.53f, 0.5f, 0.2f, 0.2f)};
    t.step(dt, s, &moved);
    const float v = t.list[0].vx, glide = t.list[0].glide[0];
    EXPECT_GT(glide, 0.0f) << "part of the error is still to be shown";
    EXPECT_LT(glide, 0.03f);
    float last = t.list[0].cx;
    for (int i = 0; i < 6; ++i) {
        t.step(dt, s);
        EXPECT_NEAR(t.list[0].cx - last, glide / 6 + v * dt, 1e-5f) << "frame " << i;
        last = t.list[0].cx;
    }
    EXPECT_NEAR(t.list[0].glide[0], 0.0f, 1e-7f);
}

TEST(TrackUpdate, AnEvenPanGivesEvenSteps) {
    // A face moving at a steady 0.2 picture widths a second, seen every 3
    // frames in the frame's own picture or every 4 frames in a picture 2
    // frames old. Once settled every drawn step is the face's step, and the
    // track sits on the face.
    struct Case {
        float smoothing;
        int every, age;
    } cases[] = {{0.0f, 3, 0}, {0.6f, 3, 0}, {1.0f, 3, 0}, {0.6f, 4, 2}, {1.0f, 5, 3}};
    const float dt = 1.0f / 60.0f, speed = 0.2f;
    for (const Case& c : cases) {
        Tracks t;
        const fx::FaceTrackerSettings s = settings(c.smoothing);
        float last = 0.0f;
        for (int f = 0; f < 240; ++f) {
            const bool detected = f % c.every == 0 && f >= c.age;
            const float capturedAt = static_cast<float>(f - c.age) * dt;
            const std::vector<FaceDetection> seen{face(0.1f + speed * capturedAt, 0.5f, 0.1f, 0.1f)};
            t.step(f ? dt : 0.0f, s, detected ? &seen : nullptr, 1.0f, static_cast<float>(c.age) * dt);
            if (t.list.empty() && f < c.every + c.age) continue;  // before the first detection
            ASSERT_EQ(t.list.size(), 1u);
            if (f >= 120) {
                EXPECT_NEAR(t.list[0].cx - last, speed * dt, 0.02f * speed * dt)
                    << "smoothing " << c.smoothing << " every " << c.every << " frame " << f;
                EXPECT_NEAR(t.list[0].cx, 0.1f + speed * static_cast<float>(f) * dt, 1e-4f)
                    << "smoothing " << c.smoothing << " every " << c.every << " frame " << f;
            }
            last = t.list[0].cx;
        }
    }
}

TEST(TrackUpdate, AStillNoisyFaceStaysWithinItsBound) {
    // Detections scattered by up to +-1 % of the face's height on each axis
    // (1.4 % across) around a still face, every 3 frames. The steadier the
    // setting, the less the drawn centre moves, and from 0.6 on it stays
    // nearer the face than the detections do.
    struct Case {
        float smoothing, maxStep, maxOff;  // per frame and from the face, in face heights
    } cases[] = {{0.0f, 0.005f, 0.018f}, {0.6f, 0.002f, 0.012f}, {1.0f, 0.0012f, 0.01f}};
    const float dt = 1.0f / 60.0f, h = 0.2f;
    for (const Case& c : cases) {
        Tracks t;
        const fx::FaceTrackerSettings s = settings(c.smoothing);
        std::uint32_t noise = 12345;
        auto scatter = [&] {
            noise = noise * 1664525u + 1013904223u;
            return (static_cast<float>(noise >> 8) / 16777216.0f * 2.0f - 1.0f) * 0.01f * h;
        };
        float lastX = 0, lastY = 0, maxStep = 0, maxOff = 0;
        for (int f = 0; f < 600; ++f) {
            const std::vector<FaceDetection> seen{face(0.5f + scatter(), 0.5f + scatter(), 0.15f, h)};
            t.step(f ? dt : 0.0f, s, f % 3 == 0 ? &seen : nullptr);
            ASSERT_EQ(t.list.size(), 1u);
            const FilteredTrack& r = t.list[0];
            if (f >= 60) {
                maxStep = std::max(maxStep, std::hypot(r.cx - lastX, r.cy - lastY) / h);
                maxOff = std::max(maxOff, std::hypot(r.cx - 0.5f, r.cy - 0.5f) / h);
            }
            lastX = r.cx;
            lastY = r.cy;
        }
        EXPECT_LT(maxStep, c.maxStep) << "smoothing " << c.smoothing;
        EXPECT_LT(maxOff, c.maxOff) << "smoothing " << c.smoothing;
    }
}

TEST(TrackUpdate, ACutLetsTheOldTracksGo) {
    // Three shown faces; from frame 0 the picture changes and detections come
    // every 3 frames. At a cut the old tracks leave within a few frames, even
    // where a new face lands on an old one's place, and the new faces show
    // after their second detection and a short fade, on tracks of their own.
    // Without a cut, unmatched old tracks wait for their faces.
    struct Case {
        const char* what;
        bool cut;
        std::vector<FaceDetection> seen;
        int clearedBy, shownBy;  // frames from the cut; -1: not expected
    } cases[] = {
        {"new faces elsewhere",
         true,
         {face(0.2f, 0.15f, 0.15f, 0.2f), face(0.5f, 0.15f, 0.15f, 0.2f), face(0.8f, 0.15f, 0.15f, 0.2f)},
         4,
         12},
        {"new faces on the old places",
         true,
         {face(0.21f, 0.52f, 0.14f, 0.21f), face(0.5f, 0.5f, 0.15f, 0.2f), face(0.79f, 0.49f, 0.16f, 0.19f)},
         4,
         12},
        {"nothing detected", true, {}, 4, -1},
        {"no cut, new faces elsewhere",
         false,
         {face(0.2f, 0.15f, 0.15f, 0.2f), face(0.5f, 0.15f, 0.15f, 0.2f), face(0.8f, 0.15f, 0.15f, 0.2f)},
         -1,
         -1},
        {"no cut, nothing detected", false, {}, -1, -1},
    };
    const float dt = 1.0f / 60.0f;
    for (const Case& c : cases) {
        Tracks t;
        for (float x : {0.2f, 0.5f, 0.8f}) {
            t.list.push_back(settled(x, 0.5f, 0.15f, 0.2f));
            t.list.back().visibility = 1.0f;
            t.list.back().id = 1;  // the tracks from before the cut
        }
        int cleared = -1, shown = -1;
        for (int f = 0; f < 30; ++f) {
            const bool pass = f % 3 == 0;
            fx::updateTracks(t.list, t.scratch, dt, settings(), pass, c.seen.data(), static_cast<int>(c.seen.size()),
                             1.0f, 0.0f, pass && f == 0 && c.cut);
            bool oldGone = true, newShown = true;
            for (const FaceTrack& r : t.list) oldGone &= !(r.id == 1 && r.visibility >= 0.1f);
            for (const FaceDetection& d : c.seen) {
                bool here = false;
                for (const FaceTrack& r : t.list)
                    here |= r.id == 0 && std::fabs(r.cx - (d.x0 + d.x1) / 2) < 0.01f &&
                            std::fabs(r.cy - (d.y0 + d.y1) / 2) < 0.01f && r.visibility > 0.5f;
                newShown &= here;
            }
            if (oldGone && cleared < 0) cleared = f;
            if (newShown && !c.seen.empty() && shown < 0) shown = f;
        }
        if (c.clearedBy >= 0) {
            EXPECT_GE(cleared, 0) << c.what;
            EXPECT_LE(cleared, c.clearedBy) << c.what;
            EXPECT_EQ(t.list.size(), c.seen.size()) << c.what << ": the old tracks are removed";
        } else {
            // Unmatched old tracks fade only after 0.45 s unseen.
            EXPECT_LT(cleared, 0) << c.what;
        }
        if (c.shownBy >= 0) {
            EXPECT_GE(shown, 0) << c.what;
            EXPECT_LE(shown, c.shownBy) << c.what;
        }
    }
}

TEST(TrackUpdate, ALostFaceIsGoneWithinAFewTenthsOfASecond) {
    // Two faces; the first leaves the picture. Its track is below a tenth
    // within 0.8 s of its last detection, while the other stays shown.
    const float dt = 1.0f / 60.0f;
    Tracks t;
    const std::vector<FaceDetection> both{face(0.3f, 0.5f, 0.15f, 0.2f), face(0.7f, 0.5f, 0.15f, 0.2f)};
    const std::vector<FaceDetection> other{face(0.7f, 0.5f, 0.15f, 0.2f)};
    int f = 0;
    for (; f < 90; ++f) t.step(dt, settings(), f % 3 == 0 ? &both : nullptr);
    ASSERT_EQ(t.list.size(), 2u);
    ASSERT_EQ(t.list[0].visibility, 1.0f);
    const int lastSeen = f - 3;  // the latest pass
    int gone = -1;
    for (; f < 200; ++f) {
        t.step(dt, settings(), f % 3 == 0 ? &other : nullptr);
        ASSERT_FALSE(t.list.empty());
        EXPECT_EQ(t.list.back().visibility, 1.0f) << "frame " << f;
        if (gone < 0 && (t.list.size() < 2 || t.list[0].visibility < 0.1f)) gone = f;
    }
    ASSERT_GE(gone, 0);
    EXPECT_LE(static_cast<float>(gone - lastSeen) * dt, 0.8f);
    EXPECT_GT(static_cast<float>(gone - lastSeen) * dt, 0.45f) << "a face missed for a moment is not let go";
}

TEST(TrackUpdate, AHandOverAFaceForASecondKeepsItsTrack) {
    // A face unseen for a second, alone or beside a face that stays in view,
    // is taken up by its old track when it shows again: no new track, and it
    // waited where it was.
    const float dt = 1.0f / 60.0f;
    for (bool alone : {true, false}) {
        Tracks t;
        const FaceDetection covered = face(0.3f, 0.5f, 0.15f, 0.2f), other = face(0.7f, 0.5f, 0.15f, 0.2f);
        const std::vector<FaceDetection> both =
            alone ? std::vector<FaceDetection>{covered} : std::vector<FaceDetection>{covered, other};
        const std::vector<FaceDetection> hand =
            alone ? std::vector<FaceDetection>{} : std::vector<FaceDetection>{other};
        int f = 0;
        for (; f < 60; ++f) t.step(dt, settings(), f % 3 == 0 ? &both : nullptr);
        ASSERT_EQ(t.list.size(), alone ? 1u : 2u);
        const int hits = t.list[0].hits;
        for (; f < 120; ++f) t.step(dt, settings(), f % 3 == 0 ? &hand : nullptr);
        ASSERT_EQ(t.list.size(), alone ? 1u : 2u) << "alone " << alone;
        EXPECT_NEAR(t.list[0].cx, 0.3f, 0.005f) << "alone " << alone;
        for (; f < 150; ++f) t.step(dt, settings(), f % 3 == 0 ? &both : nullptr);
        ASSERT_EQ(t.list.size(), alone ? 1u : 2u) << "alone " << alone;
        EXPECT_EQ(t.list[0].hits, hits + 10) << "alone " << alone;
        EXPECT_GT(t.list[0].visibility, 0.9f) << "alone " << alone;
    }
}

TEST(TrackUpdate, PredictionCoastsAndSlowsWhenUnseen) {
    // Recently seen, a track keeps its speed; unseen for over 0.25 s its
    // speed dies away at a rate of 3 a second.
    struct Case {
        float sinceSeen, decay;
    } cases[] = {{0.0f, 1.0f}, {0.15f, 1.0f}, {0.3f, std::exp(-0.3f)}};
    for (const Case& c : cases) {
        Tracks t;
        t.list.push_back(track(0.5f, 0.5f, 0.2f, 0.2f));
        t.list[0].vx = 0.3f;
        t.list[0].vy = -0.6f;
        t.list[0].sinceSeen = c.sinceSeen;
        t.step(0.1f, settings());
        EXPECT_NEAR(t.list[0].vx, 0.3f * c.decay, 1e-6f) << c.sinceSeen;
        EXPECT_NEAR(t.list[0].vy, -0.6f * c.decay, 1e-6f) << c.sinceSeen;
        EXPECT_NEAR(t.list[0].cx, 0.5f + 0.1f * 0.3f * c.decay, 1e-6f) << c.sinceSeen;
        EXPECT_NEAR(t.list[0].sinceSeen, c.sinceSeen + 0.1f, 1e-6f);
    }
}

TEST(TrackUpdate, ConfirmationAndFades) {
    // A track is born unconfirmed and invisible; a second detection confirms it
    // and it fades in at 5 a second; unseen for 0.45 s it fades out at 8.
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
        {0.1f, 0.0f, 0.2f, 0.6f},                                  // fading in: 0.2 + 0.8 x 0.5
        {0.2f, 0.0f, 0.1f, 1.0f},                                  // 0.2 s completes a fade-in
        {0.01f, 0.0f, 0.9985f, 1.0f},                              // within 0.003 of the target snaps to it
        {0.1f, 0.3f, 1.0f, 1.0f},                                  // unseen for 0.4 s in all: still shown
        {0.1f, 0.4f, 1.0f, 0.2f},                                  // 0.5 s: fading out at 8
        {0.05f, 0.5f, 0.5f, 0.3f},    {0.125f, 0.5f, 0.9f, 0.0f},  // 1/8 s completes a fade-out
        {0.01f, 0.5f, 0.0025f, 0.0f},                              // snaps to 0
    };
    for (const Step& st : steps) {
        FilteredTrack& tr = t.list[0];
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
        {true, 1.3f, 0.5f, 0.02f, true},      // still fading: 0.42 after this frame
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

TEST(TrackUpdate, MaxFacesGoesToTheFacesInView) {
    // Two faces in view, the left one smaller. Existing tracks sit on the left
    // face (`onFace`) or on no face, seen a moment ago (`held`) or lost a while
    // (`lost`); at a cut (`leaving`) they leave. Tracks that hold their face
    // keep their places; lost and leaving ones give them up to newcomers,
    // largest first, and lowering the limit removes nothing.
    const std::vector<FaceDetection> two{face(0.25f, 0.5f, 0.1f, 0.15f), face(0.75f, 0.5f, 0.2f, 0.3f)};
    struct Case {
        int maxFaces;
        bool onFace;
        int held, lost, leaving;
        int started;     // new tracks
        float firstNew;  // centre x of the first new track
    } cases[] = {
        {1, false, 0, 0, 0, 1, 0.75f},  // the larger face gets the only place
        {2, false, 0, 0, 0, 2, 0.75f},  // largest first
        {8, false, 0, 0, 0, 2, 0.75f},
        {2, true, 0, 0, 0, 1, 0.75f},   // the left face keeps its track, the other starts one
        {1, true, 0, 0, 0, 0, 0},       // the track that holds its face keeps its place
        {2, false, 2, 0, 0, 0, 0},      // faces seen a moment ago keep theirs
        {2, false, 0, 2, 0, 2, 0.75f},  // lost faces keep no new face out
        {2, false, 1, 1, 0, 1, 0.75f},
        {2, false, 0, 0, 3, 2, 0.75f},  // nor do tracks let go at a cut
        {1, false, 3, 0, 0, 0, 0},      // lowering the limit removes nothing
    };
    for (const Case& c : cases) {
        Tracks t;
        if (c.onFace) t.list.push_back(track(0.25f, 0.5f, 0.1f, 0.15f));
        for (int i = 0; i < c.held + c.lost + c.leaving; ++i) {
            t.list.push_back(track(0.1f + 0.2f * static_cast<float>(i), 0.1f, 0.1f, 0.1f));
            t.list.back().sinceSeen = i < c.held ? 0.2f : 0.6f;
            t.list.back().leaving = i >= c.held + c.lost;
            t.list.back().visibility = 1.0f;
        }
        const size_t before = t.list.size();
        t.step(0.01f, settings(0.6f, 0.55f, c.maxFaces), &two);
        std::string what = "max " + std::to_string(c.maxFaces) + (c.onFace ? " on a face" : "") + " held " +
                           std::to_string(c.held) + " lost " + std::to_string(c.lost) + " leaving " +
                           std::to_string(c.leaving);
        ASSERT_EQ(t.list.size(), before + static_cast<size_t>(c.started)) << what;
        if (c.started > 0) {
            EXPECT_FLOAT_EQ(t.list[before].cx, c.firstNew) << what;
        }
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
    EXPECT_NEAR(estimateX(t.list[0]), 0.5f + 0.9f * 0.01f, 1e-5f);  // pulled to the nearer one
    EXPECT_FLOAT_EQ(t.list[1].cx, 0.56f);                           // the other starts a track
    EXPECT_EQ(t.list[1].hits, 1);

    // Each of two tracks takes its own face, whatever the detection order.
    Tracks pair;
    pair.list.push_back(track(0.3f, 0.5f, 0.2f, 0.2f));
    pair.list.push_back(track(0.7f, 0.5f, 0.2f, 0.2f));
    const std::vector<FaceDetection> swapped{face(0.71f, 0.5f, 0.2f, 0.2f), face(0.29f, 0.5f, 0.2f, 0.2f)};
    pair.step(0.0f, settings(0.0f), &swapped);
    ASSERT_EQ(pair.list.size(), 2u);
    EXPECT_NEAR(estimateX(pair.list[0]), 0.3f - 0.009f, 1e-5f);
    EXPECT_NEAR(estimateX(pair.list[1]), 0.7f + 0.009f, 1e-5f);

    // Neither overlapping nor near: no pair, so a second track.
    Tracks far;
    far.list.push_back(track(0.2f, 0.5f, 0.1f, 0.1f, false));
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
        FilteredTrack& tr = t.list[0];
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
        FilteredTrack& tr = t.list[0];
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

namespace turning {

constexpr float kDegree = kPi / 180.0f;
constexpr float kFrame = 1.0f / 60.0f;

// The helper's face with its landmarks turned by `angle` about its middle.
FaceDetection turnedFace(float angle) {
    FaceDetection d = face(0.5f, 0.5f, 0.2f, 0.2f);
    const float c = std::cos(angle), s = std::sin(angle);
    for (int p = 0; p < 5; ++p) {
        const float x = d.landmarks[2 * p] - 0.5f, y = d.landmarks[2 * p + 1] - 0.5f;
        d.landmarks[2 * p] = 0.5f + c * x - s * y;
        d.landmarks[2 * p + 1] = 0.5f + s * x + c * y;
    }
    return d;
}

// Runs `seconds` at 60 frames a second with a detection every third frame
// whose eye line is `angleAt(capture time)`, captured `age` seconds earlier;
// calls `check(time, track)` after every frame once the track shows.
template <typename Angle, typename Check>
void run(float seconds, float smoothing, float age, Angle angleAt, Check check) {
    Tracks t;
    const int frames = static_cast<int>(seconds / kFrame);
    for (int i = 1; i <= frames; ++i) {
        const float now = static_cast<float>(i) * kFrame;
        if (i % 3 == 0) {
            const std::vector<FaceDetection> seen{turnedFace(angleAt(now - age))};
            t.step(kFrame, settings(smoothing), &seen, 1.0f, age);
        } else {
            t.step(kFrame, settings(smoothing));
        }
        if (t.list.size() == 1 && t.list[0].confirmed) check(now, t.list[0]);
    }
}

}  // namespace turning

TEST(TrackUpdate, ASteadyTurnIsFollowedWithoutLag) {
    // The eye line turns at a steady speed; after a second the roll is where
    // the face is now, not where it was a few detections ago (a filter without
    // a turn speed trails by about 2 degrees at 20 degrees a second).
    using namespace turning;
    struct Case {
        float smoothing, degreesPerSecond, age;
    } cases[] = {
        {0.6f, 20.0f, 0.0f}, {0.6f, -20.0f, 0.0f}, {0.6f, 20.0f, 0.05f},  // the picture three frames old
        {0.0f, 45.0f, 0.0f}, {1.0f, 45.0f, 0.0f},  {1.0f, -45.0f, 0.05f},
    };
    for (const Case& c : cases) {
        const float speed = c.degreesPerSecond * kDegree;
        float worst = 0.0f;
        run(
            2.5f, c.smoothing, c.age, [&](float time) { return speed * time; },
            [&](float now, const FilteredTrack& tr) {
                if (now >= 1.5f) worst = std::max(worst, std::fabs(std::remainder(tr.roll - speed * now, 2 * kPi)));
            });
        EXPECT_LT(worst, 0.3f * kDegree) << c.smoothing << " " << c.degreesPerSecond << " " << c.age;
    }
}

TEST(TrackUpdate, AStillFacesNoisyRollStaysWithinItsBound) {
    // The eye line scatters by up to 2 degrees about 10 degrees; the roll stays
    // near 10 and moves little from frame to frame, the turn speed learnt
    // from the scatter staying small. No smoothing follows the scatter most.
    using namespace turning;
    struct Case {
        float smoothing, off, step, speed;  // degrees, degrees a frame, degrees a second
    } cases[] = {
        {0.0f, 3.0f, 1.5f, 50.0f},
        {0.6f, 1.25f, 0.25f, 6.0f},
        {1.0f, 1.25f, 0.1f, 2.5f},
    };
    for (const Case& c : cases) {
        std::uint32_t state = 12345;
        float off = 0.0f, step = 0.0f, speed = 0.0f, last = 0.0f;
        run(
            6.0f, c.smoothing, 0.0f,
            [&](float) {
                state = state * 1664525u + 1013904223u;
                return (10.0f + 4.0f * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f)) * kDegree;
            },
            [&](float now, const FilteredTrack& tr) {
                if (now >= 1.0f) {
                    off = std::max(off, std::fabs(tr.roll - 10.0f * kDegree));
                    step = std::max(step, std::fabs(tr.roll - last));
                    speed = std::max(speed, std::fabs(tr.rollRate));
                }
                last = tr.roll;
            });
        EXPECT_LT(off, c.off * kDegree) << c.smoothing;
        EXPECT_LT(step, c.step * kDegree) << c.smoothing;
        EXPECT_LT(speed, c.speed * kDegree) << c.smoothing;
    }
}

TEST(TrackUpdate, ALoneBadLookAtTheEyesDoesNotTwitchAStillFace) {
    // A still face at 10 degrees whose every seventh eye line is 4.5 degrees
    // off, as the detector now and then reads one: the roll barely moves for
    // it, while a head that really starts turning is followed within a few
    // detections. With no smoothing every look is followed.
    using namespace turning;
    for (const float smoothing : {0.3f, 0.6f, 1.0f}) {
        int detection = 0;
        float step = 0.0f, last = 0.0f;
        bool started = false;
        run(
            4.0f, smoothing, 0.0f, [&](float) { return (++detection % 7 == 0 ? 14.5f : 10.0f) * kDegree; },
            [&](float now, const FilteredTrack& tr) {
                if (now >= 1.0f && started) step = std::max(step, std::fabs(tr.roll - last));
                started = true;
                last = tr.roll;
            });
        EXPECT_LT(step, 0.2f * kDegree) << smoothing;  // 0.96 and 0.44 degrees were it taken as a turn
    }
    for (const float smoothing : {0.0f, 0.6f}) {
        float rollAfter = 0.0f;
        run(
            2.0f, smoothing, 0.0f, [&](float time) { return (time < 1.0f ? 10.0f : 25.0f) * kDegree; },
            [&](float now, const FilteredTrack& tr) {
                if (now <= 1.35f) rollAfter = tr.roll;
            });
        EXPECT_GT(rollAfter, 20.0f * kDegree) << smoothing;  // a 15 degree turn, 0.35 s later
    }
}

TEST(TrackUpdate, ATurnAcrossPiIsFollowedTheShortWay) {
    // Upside down and turning at 30 degrees a second through +-pi: the roll
    // follows across pi and never swings through upright.
    using namespace turning;
    for (const float direction : {1.0f, -1.0f}) {
        const float start = direction * 160.0f * kDegree, speed = direction * 30.0f * kDegree;
        float worst = 0.0f, nearestUpright = kPi;
        run(
            1.5f, 0.6f, 0.0f, [&](float time) { return std::remainder(start + speed * time, 2 * kPi); },
            [&](float now, const FilteredTrack& tr) {
                // A new track's roll starts upright and turns to its face first.
                if (now >= 0.3f) nearestUpright = std::min(nearestUpright, std::fabs(tr.roll));
                if (now >= 0.75f)
                    worst = std::max(worst, std::fabs(std::remainder(tr.roll - start - speed * now, 2 * kPi)));
                EXPECT_LE(std::fabs(tr.roll), kPi + 1e-6f);
            });
        EXPECT_GT(nearestUpright, 90.0f * kDegree) << direction;
        EXPECT_LT(worst, 0.3f * kDegree) << direction;
    }
}

}  // namespace
