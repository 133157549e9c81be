// The second look at each face: the cut-out is the picture turned by the
// face's eye line, and what the detector finds in it is turned back.
#include "fx/face/upright_landmarks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using fx::FaceDetection;

constexpr float kPi = 3.14159265f;
constexpr int kW = 240, kH = 160;

// What the stand-in detector answers for a cut-out, and what it saw.
enum class Answer { LevelEyesAtTheDot, TiltedEyes, HalfTheDotsLean, Nothing, OffTheMiddle, TooSmall };
struct Seen {
    Answer answer = Answer::LevelEyesAtTheDot;
    int calls = 0;
    int side = 0;
    float confidence = 0.9f;        // of the face answered
    std::vector<float> dotX, dotY;  // brightest pixel of each cut-out, y down
} g_seen;

void writeFace(unsigned char* result, float cx, float cy, float size, float eye0x, float eye0y, float eye1x,
               float eye1y) {
    const std::int32_t count = 1;
    std::memcpy(result, &count, 4);
    float rec[16] = {g_seen.confidence, cx - size / 2, cy - size / 2, size, size, eye0x, eye0y, eye1x, eye1y};
    for (int k = 9; k < 15; ++k) rec[k] = k % 2 ? eye1x : eye1y;
    std::memcpy(result + 4, rec, sizeof rec);
}

// Finds the one bright pixel of the cut-out and answers a face in the middle
// whose eyes lie level, the second eye on that pixel.
int* standIn(unsigned char* result, unsigned char* bgr, int width, int height, int step) {
    ++g_seen.calls;
    EXPECT_EQ(width, height);
    EXPECT_EQ(step, width * 3);
    g_seen.side = width;
    int best = 0;
    for (int i = 1; i < width * height; ++i)
        if (bgr[3 * i] > bgr[3 * best]) best = i;
    const float dotX = static_cast<float>(best % width) + 0.5f, dotY = static_cast<float>(best / width) + 0.5f;
    g_seen.dotX.push_back(dotX);
    g_seen.dotY.push_back(dotY);
    const float mid = static_cast<float>(width) * 0.5f, size = 40.0f;
    std::memset(result, 0, 4);
    switch (g_seen.answer) {
    case Answer::LevelEyesAtTheDot:
        writeFace(result, mid, mid, size, dotX - 20.0f, dotY, dotX, dotY);
        break;
    case Answer::TiltedEyes:  // 10 degrees anticlockwise in the cut-out, y down
        writeFace(result, mid, mid, size, mid - 10.0f, mid + 1.76f, mid + 10.0f, mid - 1.76f);
        break;
    case Answer::HalfTheDotsLean: {  // as the detector pulls a leaning face towards upright
        const float half = 0.5f * std::atan2(mid - dotY, dotX - mid), c = std::cos(half), s = std::sin(half);
        writeFace(result, mid, mid, size, mid - 10.0f * c, mid + 10.0f * s, mid + 10.0f * c, mid - 10.0f * s);
        break;
    }
    case Answer::OffTheMiddle:
        writeFace(result, mid * 0.4f, mid, size, 0, 0, 10, 10);
        break;
    case Answer::TooSmall:
        writeFace(result, mid, mid, size * 0.3f, 0, 0, 10, 10);
        break;
    case Answer::Nothing:
        break;
    }
    return reinterpret_cast<int*>(result);
}

// A picture of grey with one bright dot (y down pixel coordinates).
std::vector<std::uint8_t> pictureWithDot(float x, float y) {
    std::vector<std::uint8_t> bgr(static_cast<size_t>(kW) * kH * 3, 100);
    const size_t i = static_cast<size_t>(std::floor(y)) * kW + static_cast<size_t>(std::floor(x));
    std::fill(&bgr[3 * i], &bgr[3 * i] + 3, 255);
    return bgr;
}

// A face 40 pixels high in the middle of the picture whose eye line leans by `degrees`.
FaceDetection leaningFace(float degrees) {
    FaceDetection d{};
    d.x0 = 100.0f / kW;
    d.x1 = 140.0f / kW;
    d.y0 = 60.0f / kH;
    d.y1 = 100.0f / kH;
    d.confidence = 0.9f;
    const float a = degrees * kPi / 180.0f;
    // Eyes 16 px apart about the middle, y up in fractions.
    d.landmarks[0] = (120.0f - 8.0f * std::cos(a)) / kW;
    d.landmarks[1] = (80.0f - 8.0f * std::sin(a)) / kH;
    d.landmarks[2] = (120.0f + 8.0f * std::cos(a)) / kW;
    d.landmarks[3] = (80.0f + 8.0f * std::sin(a)) / kH;
    // The mouth 16 px below the eyes' middle, square to their line.
    d.landmarks[6] = (120.0f + 16.0f * std::sin(a)) / kW;
    d.landmarks[7] = (80.0f - 16.0f * std::cos(a)) / kH;
    return d;
}

TEST(UprightLandmarks, TheCutOutIsTurnedByTheEyeLineAndTurnedBack) {
    // The dot sits 12 px along the eye line and 10 px above it (y up) from
    // the face's middle: in a level cut-out it shows at exactly that offset,
    // and the level eyes found there come back at the dot, leaning as before.
    for (const float degrees : {0.0f, 30.0f, -75.0f, 180.0f}) {
        SCOPED_TRACE(degrees);
        const float a = degrees * kPi / 180.0f, c = std::cos(a), s = std::sin(a);
        const float dotX = 120.0f + c * 12.0f - s * 10.0f, dotUp = 80.0f + s * 12.0f + c * 10.0f;
        const std::vector<std::uint8_t> bgr = pictureWithDot(dotX, kH - dotUp);
        std::vector<FaceDetection> faces{leaningFace(degrees)};
        std::vector<unsigned char> result(fx::kDetectorBufferBytes);
        g_seen = Seen{};
        fx::UprightLandmarks upright;
        upright.refine(bgr.data(), kW, kH, result.data(), faces, standIn, fx::AnswerLayout::Float);

        EXPECT_EQ(g_seen.calls, 1) << "the first look found the face level: no second";
        EXPECT_EQ(g_seen.side, 88) << "2.2 face heights";
        // Every look sees the dot where a level face has it (the nearest pixel
        // centres of a turned dot lie within a pixel).
        for (int look = 0; look < g_seen.calls; ++look) {
            EXPECT_NEAR(g_seen.dotX[static_cast<size_t>(look)], 44.0f + 12.0f, 1.0f) << "look " << look;
            EXPECT_NEAR(g_seen.dotY[static_cast<size_t>(look)], 44.0f - 10.0f, 1.0f) << "look " << look;
        }
        const float* lm = faces[0].landmarks;
        EXPECT_NEAR(lm[2] * kW, dotX, 1.0f);
        EXPECT_NEAR(lm[3] * kH, dotUp, 1.0f);
        const float lean = std::atan2((lm[3] - lm[1]) * kH, (lm[2] - lm[0]) * kW);
        EXPECT_NEAR(std::remainder(lean - a, 2.0f * kPi), 0.0f, 0.02f);
        EXPECT_FLOAT_EQ(faces[0].x0, 100.0f / kW) << "the box stays the first pass's";
    }
}

TEST(UprightLandmarks, KeepsTheFirstLandmarksWithoutAFaceInTheMiddle) {
    struct Case {
        Answer answer;
        const char* what;
    } cases[] = {
        {Answer::Nothing, "no face"},
        {Answer::OffTheMiddle, "a face off the middle"},
        {Answer::TooSmall, "a much smaller face"},
    };
    const std::vector<std::uint8_t> bgr = pictureWithDot(130, 70);
    for (const Case& c : cases) {
        std::vector<FaceDetection> faces{leaningFace(20.0f)};
        const FaceDetection before = faces[0];
        std::vector<unsigned char> result(fx::kDetectorBufferBytes);
        g_seen = Seen{};
        g_seen.answer = c.answer;
        fx::UprightLandmarks upright;
        upright.refine(bgr.data(), kW, kH, result.data(), faces, standIn, fx::AnswerLayout::Float);
        EXPECT_EQ(g_seen.calls, 1) << c.what << ": no second look";
        for (int k = 0; k < 10; ++k) EXPECT_EQ(faces[0].landmarks[k], before.landmarks[k]) << c.what;
    }
}

TEST(UprightLandmarks, ASecondLookWhereTheFirstTurnedTheEyeLine) {
    const std::vector<std::uint8_t> bgr = pictureWithDot(130, 70);
    std::vector<FaceDetection> faces{leaningFace(0.0f)};
    std::vector<unsigned char> result(fx::kDetectorBufferBytes);
    g_seen = Seen{};
    g_seen.answer = Answer::TiltedEyes;
    fx::UprightLandmarks upright;
    upright.refine(bgr.data(), kW, kH, result.data(), faces, standIn, fx::AnswerLayout::Float);
    EXPECT_EQ(g_seen.calls, fx::UprightLandmarks::kLooks);
    const float* lm = faces[0].landmarks;
    const float lean = std::atan2((lm[3] - lm[1]) * kH, (lm[2] - lm[0]) * kW) * 180.0f / kPi;
    EXPECT_NEAR(lean, 20.0f, 1.0f) << "each look turned by the lean it found";
}

TEST(UprightLandmarks, AHeadInItsPlaceStartsFromTheEyeLineItsLooksFoundLastTime) {
    // The dot marks the true eye line, 20 degrees, 40 px from the face's
    // middle; the stand-in reads half the lean it is shown, so the first
    // pass reads 10. Cold: 10 -> 15 -> 17.5, two looks. The next pass starts
    // from 17.5 and moves by 1.25 degrees: level already, one look, nearer
    // the truth. A head elsewhere, or after forget(), starts cold.
    const float a = 20.0f * kPi / 180.0f;
    auto run = [&](fx::UprightLandmarks& upright, float shift, float firstDegrees = 10.0f) {
        const std::vector<std::uint8_t> bgr =
            pictureWithDot(120.0f + shift + 40.0f * std::cos(a), kH - (80.0f + 40.0f * std::sin(a)));
        std::vector<FaceDetection> faces{leaningFace(firstDegrees)};
        FaceDetection& d = faces[0];
        for (float* x : {&d.x0, &d.x1, &d.landmarks[0], &d.landmarks[2], &d.landmarks[6]}) *x += shift / kW;
        std::vector<unsigned char> result(fx::kDetectorBufferBytes);
        g_seen = Seen{};
        g_seen.answer = Answer::HalfTheDotsLean;
        upright.refine(bgr.data(), kW, kH, result.data(), faces, standIn, fx::AnswerLayout::Float);
        const float* lm = d.landmarks;
        return std::atan2((lm[3] - lm[1]) * kH, (lm[2] - lm[0]) * kW) * 180.0f / kPi;
    };
    fx::UprightLandmarks upright;
    EXPECT_NEAR(run(upright, 0.0f), 17.5f, 0.5f);
    EXPECT_EQ(g_seen.calls, 2) << "cold";
    EXPECT_NEAR(run(upright, 0.0f), 18.75f, 0.5f);
    EXPECT_EQ(g_seen.calls, 1) << "started where the last pass ended";
    // That look moved the eye line by less than kSettled: the head is level,
    // and while its first eye line stays, it takes no look and keeps the
    // correction its looks found.
    const float held = run(upright, 0.0f);
    EXPECT_NEAR(held, 18.75f, 0.5f);
    EXPECT_EQ(g_seen.calls, 0) << "held still";
    EXPECT_NEAR(run(upright, 0.0f, 10.5f), held + 0.5f, 0.05f) << "the looks' correction, on the new first eye line";
    EXPECT_EQ(g_seen.calls, 0) << "half a degree: held still";
    run(upright, 60.0f);
    EXPECT_EQ(g_seen.calls, 2) << "a head 1.5 face heights away is another head";
    run(upright, 0.0f);
    EXPECT_EQ(g_seen.calls, 2) << "the last pass saw no head here";
    upright.forget();
    run(upright, 0.0f);
    EXPECT_EQ(g_seen.calls, 2) << "forgotten";
}

TEST(UprightLandmarks, AHeadThatTurnsIsLookedAtAgain) {
    // The stand-in reads level eyes in every cut-out, so one look settles a
    // head at the angle it was turned by. Then the first pass's eye line
    // moves: by less than kHeldStill the head keeps its correction without a
    // look; by more it is looked at again from where it was.
    const std::vector<std::uint8_t> bgr = pictureWithDot(130, 70);
    std::vector<unsigned char> result(fx::kDetectorBufferBytes);
    fx::UprightLandmarks upright;
    const auto pass = [&](float firstDegrees) {
        std::vector<FaceDetection> faces{leaningFace(firstDegrees)};
        g_seen = Seen{};
        upright.refine(bgr.data(), kW, kH, result.data(), faces, standIn, fx::AnswerLayout::Float);
        const float* lm = faces[0].landmarks;
        return std::atan2((lm[3] - lm[1]) * kH, (lm[2] - lm[0]) * kW) * 180.0f / kPi;
    };
    const float settled = pass(8.0f);
    EXPECT_EQ(g_seen.calls, 1) << "cold: found level at once";
    EXPECT_NEAR(pass(8.0f), settled, 0.01f);
    EXPECT_EQ(g_seen.calls, 0);
    const float nudged = pass(8.5f);
    EXPECT_EQ(g_seen.calls, 0) << "half a degree: still level";
    EXPECT_NEAR(nudged, settled + 0.5f, 0.05f) << "the same correction, on the new first eye line";
    pass(14.0f);
    EXPECT_EQ(g_seen.calls, 1) << "six degrees: looked at again";
}

TEST(UprightLandmarks, TheSurerAnswerStandsAndTheFacesAreInOrderOfIt) {
    // A face of 0.7 with its eyes in one point (no look), then one of 0.5
    // whose look answers `look`.
    const std::vector<std::uint8_t> bgr = pictureWithDot(130, 70);
    struct Case {
        float look, looked;
        bool first;  // the looked-at face now comes first
    } cases[] = {{0.8f, 0.8f, true}, {0.6f, 0.6f, false}, {0.4f, 0.5f, false}, {0.7f, 0.7f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.look);
        std::vector<FaceDetection> faces{leaningFace(0.0f), leaningFace(10.0f)};
        faces[0].confidence = 0.7f;
        faces[0].landmarks[2] = faces[0].landmarks[0];
        faces[0].landmarks[3] = faces[0].landmarks[1];
        faces[1].confidence = 0.5f;
        std::vector<unsigned char> result(fx::kDetectorBufferBytes);
        g_seen = Seen{};
        g_seen.confidence = c.look;
        fx::UprightLandmarks upright;
        upright.refine(bgr.data(), kW, kH, result.data(), faces, standIn, fx::AnswerLayout::Float);
        EXPECT_EQ(g_seen.calls, 1);
        const FaceDetection& looked = faces[c.first ? 0 : 1];
        const FaceDetection& other = faces[c.first ? 1 : 0];
        EXPECT_FLOAT_EQ(looked.confidence, c.looked);
        EXPECT_FLOAT_EQ(other.confidence, 0.7f);
        EXPECT_EQ(other.landmarks[2], other.landmarks[0]) << "the faces moved whole";
    }
}

TEST(UprightLandmarks, LooksOnlyAtTheFacesTheTrackerCanTake) {
    // Strongest first, as the detector answers: 0.9, 0.8, ... 0.3.
    const std::vector<std::uint8_t> bgr = pictureWithDot(130, 70);
    struct Case {
        float minConfidence;
        int maxFaces, looks;
    } cases[] = {{0.0f, 16, 7}, {0.55f, 16, 4}, {0.55f, 2, 2}, {0.95f, 8, 0}, {0.0f, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minConfidence);
        SCOPED_TRACE(c.maxFaces);
        std::vector<FaceDetection> faces;
        for (int i = 0; i < 7; ++i) {
            faces.push_back(leaningFace(10.0f));
            faces.back().confidence = 0.9f - 0.1f * static_cast<float>(i);
        }
        std::vector<unsigned char> result(fx::kDetectorBufferBytes);
        g_seen = Seen{};
        fx::UprightLandmarks upright;
        upright.setPolicy(c.minConfidence, c.maxFaces);
        upright.refine(bgr.data(), kW, kH, result.data(), faces, standIn, fx::AnswerLayout::Float);
        EXPECT_EQ(g_seen.calls, c.looks);
    }
}

TEST(UprightLandmarks, LooksAtTheStrongestFacesOnly) {
    // Eyes in one point give no line to turn by: such a face is skipped.
    const std::vector<std::uint8_t> bgr = pictureWithDot(130, 70);
    std::vector<FaceDetection> faces(fx::UprightLandmarks::kMaxFaces + 3, leaningFace(10.0f));
    FaceDetection& blind = faces[1];
    blind.landmarks[2] = blind.landmarks[0];
    blind.landmarks[3] = blind.landmarks[1];
    std::vector<unsigned char> result(fx::kDetectorBufferBytes);
    g_seen = Seen{};
    fx::UprightLandmarks upright;
    upright.refine(bgr.data(), kW, kH, result.data(), faces, standIn, fx::AnswerLayout::Float);
    EXPECT_EQ(g_seen.calls, fx::UprightLandmarks::kMaxFaces - 1) << "one look each: all are found level";
    EXPECT_EQ(faces.back().landmarks[0], leaningFace(10.0f).landmarks[0]) << "beyond the first eight: as found";
}

}  // namespace
