// The enlarged pass for small faces: when it runs, what it is shown, and how
// its faces join the first pass's.
#include "fx/face/small_faces.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using fx::FaceDetection;

constexpr int kW = 120, kH = 90;

// What the stand-in detector saw and answers: faces in its own pixels, y down.
struct Face {
    float confidence, x, y, size;
};
struct Seen {
    int calls = 0, width = 0, height = 0;
    int dotX = -1, dotY = -1;  // brightest pixel
    std::vector<Face> answer;
} g_seen;

int* standIn(unsigned char* result, unsigned char* bgr, int width, int height, int step) {
    ++g_seen.calls;
    EXPECT_EQ(step, width * 3);
    g_seen.width = width;
    g_seen.height = height;
    int best = 0;
    for (int i = 1; i < width * height; ++i)
        if (bgr[3 * i] > bgr[3 * best]) best = i;
    g_seen.dotX = best % width;
    g_seen.dotY = best / width;
    const std::int32_t count = static_cast<std::int32_t>(g_seen.answer.size());
    std::memcpy(result, &count, 4);
    for (size_t i = 0; i < g_seen.answer.size(); ++i) {
        const Face& f = g_seen.answer[i];
        float rec[16] = {f.confidence, f.x, f.y, f.size, f.size};
        for (int k = 5; k < 15; ++k) rec[k] = f.x + f.size / 2;
        std::memcpy(result + 4 + 64 * i, rec, sizeof rec);
    }
    return reinterpret_cast<int*>(result);
}

// A face of the first pass, in capture pixels (y down), as a record.
FaceDetection firstPass(float confidence, float x, float y, float size) {
    FaceDetection d{};
    d.x0 = x / kW;
    d.x1 = (x + size) / kW;
    d.y1 = 1.0f - y / kH;
    d.y0 = 1.0f - (y + size) / kH;
    d.confidence = confidence;
    return d;
}

TEST(SmallFaces, RunsOnlyWhereTheFirstPassSawASmallFace) {
    std::vector<std::uint8_t> bgr(static_cast<size_t>(kW) * kH * 3, 80);
    std::vector<unsigned char> result(fx::kDetectorBufferBytes);
    struct Case {
        std::vector<FaceDetection> first;
        int calls;
    } cases[] = {
        {{}, 0},
        {{firstPass(0.9f, 10, 10, 40)}, 0},
        {{firstPass(0.9f, 10, 10, 40), firstPass(0.3f, 70, 10, fx::SmallFaces::kSmall - 1)}, 1},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.first.size());
        g_seen = Seen{};
        fx::SmallFaces small;
        small.add(bgr.data(), kW, kH, result.data(), c.first, standIn, fx::AnswerLayout::Float);
        EXPECT_EQ(g_seen.calls, c.calls);
    }
}

TEST(SmallFaces, TheEnlargedPictureIsTheCaptureAThirdLarger) {
    std::vector<std::uint8_t> bgr(static_cast<size_t>(kW) * kH * 3, 80);
    const int x = 60, y = 30;  // the dot's pixel; its centre (60.5, 30.5) lands at (80.67, 40.67)
    std::memset(&bgr[(static_cast<size_t>(y) * kW + x) * 3], 255, 3);
    std::vector<FaceDetection> faces{firstPass(0.5f, 5, 5, 10)};
    std::vector<unsigned char> result(fx::kDetectorBufferBytes);
    g_seen = Seen{};
    fx::SmallFaces small;
    small.add(bgr.data(), kW, kH, result.data(), faces, standIn, fx::AnswerLayout::Float);
    EXPECT_EQ(g_seen.width, 160);
    EXPECT_EQ(g_seen.height, 120);
    EXPECT_NEAR(g_seen.dotX, 80, 1);
    EXPECT_NEAR(g_seen.dotY, 40, 1);
}

TEST(SmallFaces, TheEnlargedPictureStaysWithinWhatTheNetworkTakesWhole) {
    // Capture sizes and what the enlarged pass is shown (0: none).
    struct Case {
        int width, height, enlargedWidth, enlargedHeight;
    } cases[] = {{320, 180, 427, 240}, {480, 270, 640, 360}, {540, 304, 640, 360},
                 {600, 338, 0, 0},     {640, 360, 0, 0},     {180, 320, 240, 427}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        std::vector<std::uint8_t> bgr(static_cast<size_t>(c.width) * c.height * 3, 80);
        std::vector<FaceDetection> faces{firstPass(0.5f, 1, 1, 2)};  // under 10 pixels at these sizes
        std::vector<unsigned char> result(fx::kDetectorBufferBytes);
        g_seen = Seen{};
        fx::SmallFaces small;
        small.add(bgr.data(), c.width, c.height, result.data(), faces, standIn, fx::AnswerLayout::Float);
        EXPECT_EQ(g_seen.width, c.enlargedWidth);
        EXPECT_EQ(g_seen.height, c.enlargedHeight);
    }
}

TEST(SmallFaces, NewFacesJoinAndAFaceFoundTwiceIsSurer) {
    // The enlarged pass (in its own pixels, 4/3 of the capture's) finds the
    // small face again, and one the first pass missed.
    std::vector<std::uint8_t> bgr(static_cast<size_t>(kW) * kH * 3, 80);
    std::vector<FaceDetection> faces{firstPass(0.8f, 10, 10, 40), firstPass(0.4f, 70, 20, 12)};
    std::vector<unsigned char> result(fx::kDetectorBufferBytes);
    g_seen = Seen{};
    g_seen.answer = {{0.5f, 70 * 4 / 3.0f, 20 * 4 / 3.0f, 16}, {0.6f, 40, 100, 16}, {0.2f, 13, 13, 53}};
    fx::SmallFaces small;
    small.add(bgr.data(), kW, kH, result.data(), faces, standIn, fx::AnswerLayout::Float);
    ASSERT_EQ(faces.size(), 3u);
    EXPECT_FLOAT_EQ(faces[0].confidence, 0.8f) << "a weak second answer changes nothing";
    EXPECT_FLOAT_EQ(faces[1].confidence, 0.7f) << "0.4 and 0.5 agree: 1 - 0.6 x 0.5";
    EXPECT_NEAR(faces[1].x0 * kW, 70, 0.01) << "at its first place";
    EXPECT_FLOAT_EQ(faces[2].confidence, 0.6f);
    EXPECT_NEAR(faces[2].x0 * kW, 30, 0.01) << "the new face, in fractions of the capture";
    EXPECT_NEAR((1 - faces[2].y1) * kH, 75, 0.01);
    EXPECT_NEAR((faces[2].y1 - faces[2].y0) * kH, 12, 0.01);
}

TEST(SmallFaces, NoMoreFacesThanAPassTakes) {
    std::vector<std::uint8_t> bgr(static_cast<size_t>(kW) * kH * 3, 80);
    std::vector<FaceDetection> faces;
    for (int i = 0; i < fx::kMaxDetections - 1; ++i) faces.push_back(firstPass(0.5f, 1, 1, 1.5f));
    std::vector<unsigned char> result(fx::kDetectorBufferBytes);
    g_seen = Seen{};
    g_seen.answer = {{0.6f, 100, 20, 16}, {0.7f, 40, 100, 16}};  // strongest second, to tell them apart
    fx::SmallFaces small;
    small.add(bgr.data(), kW, kH, result.data(), faces, standIn, fx::AnswerLayout::Float);
    EXPECT_EQ(faces.size(), static_cast<size_t>(fx::kMaxDetections));
    EXPECT_FLOAT_EQ(faces[0].confidence, 0.6f) << "the first found that fits";
}

}  // namespace
