// The second pass on the capture mirrored: when it runs, what it is shown,
// and how its faces join the first pass's; then with the real detector on
// the annotated photos.
#include "fx/face/second_look.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fx/face/cnn/facedetectcnn.h"
#include "tests/detector/photos.h"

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

// A face's landmarks in its box (fractions of its size, y down): the eye
// with the smaller x, the other eye, nose, mouth, and an ear on the left.
constexpr float kLandmarks[10] = {0.3f, 0.4f, 0.7f, 0.42f, 0.5f, 0.6f, 0.5f, 0.8f, 0.1f, 0.5f};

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
        for (int k = 0; k < 5; ++k) {
            rec[5 + 2 * k] = f.x + kLandmarks[2 * k] * f.size;
            rec[6 + 2 * k] = f.y + kLandmarks[2 * k + 1] * f.size;
        }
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
    for (int k = 0; k < 5; ++k) {
        d.landmarks[2 * k] = (x + kLandmarks[2 * k] * size) / kW;
        d.landmarks[2 * k + 1] = 1.0f - (y + kLandmarks[2 * k + 1] * size) / kH;
    }
    return d;
}

// A face at capture pixels (x, y) of `size` as the second pass sees it in
// a picture `factor` times the capture's size, mirrored: at the other side.
Face seenMirrored(float confidence, float x, float y, float size, float factor) {
    return {confidence, (static_cast<float>(kW) - x - size) * factor, y * factor, size * factor};
}

TEST(SecondLook, RunsWhereTheFirstPassSawASmallFaceOrOneInDoubt) {
    std::vector<std::uint8_t> bgr(static_cast<size_t>(kW) * kH * 3, 80);
    std::vector<unsigned char> result(fx::kDetectorBufferBytes);
    const float small = fx::SecondLook::kSmall - 1;
    struct Case {
        std::vector<FaceDetection> first;
        float bar;
        int calls, width;
    } cases[] = {
        {{}, 0.55f, 0, 0},
        {{firstPass(0.9f, 10, 10, 40)}, 0.55f, 0, 0},
        {{firstPass(0.9f, 10, 10, 40), firstPass(0.9f, 70, 10, small)}, 0.55f, 1, 160},  // small: enlarged
        {{firstPass(0.9f, 10, 10, 40), firstPass(0.5f, 70, 10, 30)}, 0.55f, 1, kW},      // in doubt: as it is
        {{firstPass(0.9f, 10, 10, 40), firstPass(0.5f, 70, 10, 30)}, 0.45f, 0, 0},       // over the bar set
        {{firstPass(0.9f, 10, 10, 40), firstPass(0.25f, 70, 10, 30)}, 0.55f, 0, 0},      // too weak to agree on
        {{firstPass(0.9f, 10, 10, 40), firstPass(0.5f, 70, 10, small)}, 0.55f, 1, 160},  // both: enlarged
    };
    for (Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first.size() << " faces, bar " << c.bar << ", " << c.width);
        g_seen = Seen{};
        fx::SecondLook second;
        second.setPolicy(c.bar);
        second.add(bgr.data(), kW, kH, result.data(), c.first, standIn, fx::AnswerLayout::Float);
        EXPECT_EQ(g_seen.calls, c.calls);
        EXPECT_EQ(g_seen.width, c.width);
    }
}

TEST(SecondLook, ThePassSeesTheCaptureMirrored) {
    // One bright pixel in a textured capture: where the second pass sees it.
    const int x = 20, y = 30;
    struct Case {
        const char* what;
        FaceDetection face;
        int width, height;
        int dotX, dotY, within;
    } cases[] = {
        // The dot's centre (20.5, 30.5) lands at (160 - 27.33, 40.67).
        {"a small face: enlarged by a third", firstPass(0.9f, 5, 5, 10), 160, 120, 132, 40, 1},
        {"a face in doubt: pixel for pixel, the other way round", firstPass(0.4f, 40, 20, 30), kW, kH, kW - 1 - x, y,
         0},
    };
    std::vector<std::uint8_t> bgr(static_cast<size_t>(kW) * kH * 3);
    for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<std::uint8_t>(i % 7);
    std::memset(&bgr[(static_cast<size_t>(y) * kW + x) * 3], 255, 3);
    std::vector<unsigned char> result(fx::kDetectorBufferBytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<FaceDetection> faces{c.face};
        g_seen = Seen{};
        fx::SecondLook second;
        second.add(bgr.data(), kW, kH, result.data(), faces, standIn, fx::AnswerLayout::Float);
        EXPECT_EQ(g_seen.width, c.width);
        EXPECT_EQ(g_seen.height, c.height);
        EXPECT_NEAR(g_seen.dotX, c.dotX, c.within);
        EXPECT_NEAR(g_seen.dotY, c.dotY, c.within);
    }
}

TEST(SecondLook, TheEnlargedPictureStaysWithinWhatTheNetworkTakesWhole) {
    // Capture sizes and what the enlarged pass is shown (0: none; the faces
    // are sure, so no doubt calls for a pass at the capture's own size).
    struct Case {
        int width, height, enlargedWidth, enlargedHeight;
    } cases[] = {{320, 180, 427, 240}, {480, 270, 640, 360}, {540, 304, 640, 360},
                 {600, 338, 0, 0},     {640, 360, 0, 0},     {180, 320, 240, 427}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        std::vector<std::uint8_t> bgr(static_cast<size_t>(c.width) * c.height * 3, 80);
        std::vector<FaceDetection> faces{firstPass(0.9f, 1, 1, 2)};  // under 10 pixels at these sizes
        std::vector<unsigned char> result(fx::kDetectorBufferBytes);
        g_seen = Seen{};
        fx::SecondLook second;
        second.add(bgr.data(), c.width, c.height, result.data(), faces, standIn, fx::AnswerLayout::Float);
        EXPECT_EQ(g_seen.width, c.enlargedWidth);
        EXPECT_EQ(g_seen.height, c.enlargedHeight);
    }
}

TEST(SecondLook, NewFacesJoinInTheirPlaceAndAFaceFoundTwiceIsSurerWhereBothPutIt) {
    // The enlarged pass (in its own pixels, 4/3 of the capture's, mirrored)
    // finds the small face in doubt and the sure face again 3 pixels further
    // right, and one the first pass missed.
    std::vector<std::uint8_t> bgr(static_cast<size_t>(kW) * kH * 3, 80);
    std::vector<FaceDetection> faces{firstPass(0.8f, 10, 10, 40), firstPass(0.4f, 70, 20, 12)};
    std::vector<unsigned char> result(fx::kDetectorBufferBytes);
    g_seen = Seen{};
    const float f = 4.0f / 3.0f;
    g_seen.answer = {seenMirrored(0.5f, 73, 20, 12, f), seenMirrored(0.6f, 30, 75, 12, f),
                     seenMirrored(0.2f, 13, 10, 40, f)};
    fx::SecondLook second;
    second.add(bgr.data(), kW, kH, result.data(), faces, standIn, fx::AnswerLayout::Float);
    ASSERT_EQ(faces.size(), 3u);
    EXPECT_FLOAT_EQ(faces[0].confidence, 0.8f) << "a weak second answer leaves the confidence";
    EXPECT_NEAR(faces[0].x0 * kW, 10, 0.01) << "a face the first pass is sure of keeps its own box";
    EXPECT_FLOAT_EQ(faces[1].confidence, 0.7f) << "0.4 and 0.5 agree: 1 - 0.6 x 0.5";
    EXPECT_NEAR(faces[1].x0 * kW, (0.4f * 70 + 0.5f * 73) / 0.9f, 0.01) << "their mean, by confidence";
    EXPECT_NEAR((1 - faces[1].y1) * kH, 20, 0.01);
    EXPECT_NEAR((faces[1].x1 - faces[1].x0) * kW, 12, 0.01);
    EXPECT_NEAR(faces[1].landmarks[0] * kW, (0.4f * 73.6f + 0.5f * 76.6f) / 0.9f, 0.01) << "the eyes in order";
    EXPECT_FLOAT_EQ(faces[2].confidence, 0.6f);
    EXPECT_NEAR(faces[2].x0 * kW, 30, 0.01) << "the new face, in fractions of the capture";
    EXPECT_NEAR((1 - faces[2].y1) * kH, 75, 0.01);
    EXPECT_NEAR((faces[2].y1 - faces[2].y0) * kH, 12, 0.01);
    // Its landmarks mirrored back: the eye with the smaller x first again,
    // the ear on the right (it was seen on the left in the mirrored picture).
    const float expected[10] = {30 + 0.3f * 12, 75 + 0.42f * 12, 30 + 0.7f * 12, 75 + 0.4f * 12, 30 + 0.5f * 12,
                                75 + 0.6f * 12, 30 + 0.5f * 12,  75 + 0.8f * 12, 30 + 0.9f * 12, 75 + 0.5f * 12};
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(faces[2].landmarks[2 * k] * kW, expected[2 * k], 0.01) << k;
        EXPECT_NEAR((1 - faces[2].landmarks[2 * k + 1]) * kH, expected[2 * k + 1], 0.01) << k;
    }
}

TEST(SecondLook, NoMoreFacesThanAPassTakes) {
    std::vector<std::uint8_t> bgr(static_cast<size_t>(kW) * kH * 3, 80);
    std::vector<FaceDetection> faces;
    for (int i = 0; i < fx::kMaxDetections - 1; ++i) faces.push_back(firstPass(0.5f, 1, 1, 1.5f));
    std::vector<unsigned char> result(fx::kDetectorBufferBytes);
    g_seen = Seen{};
    g_seen.answer = {{0.6f, 100, 20, 16}, {0.7f, 40, 100, 16}};  // strongest second, to tell them apart
    fx::SecondLook second;
    second.add(bgr.data(), kW, kH, result.data(), faces, standIn, fx::AnswerLayout::Float);
    EXPECT_EQ(faces.size(), static_cast<size_t>(fx::kMaxDetections));
    EXPECT_FLOAT_EQ(faces[0].confidence, 0.6f) << "the first found that fits";
}

TEST(SecondLook, ThePhotosFacesAreFoundAgainInTheirPlaces) {
    // The real detector on each annotated photo at the capture's width, then
    // the second pass with every face in doubt: the mirrored pass must find
    // the same faces where the first did (a face mirrored back to the wrong
    // side would be a new face where there is none, and eyes left in the
    // mirror's order would be averaged into one point).
    std::vector<qmtest::Photo> photos;
    std::string error;
    ASSERT_TRUE(qmtest::loadTruth(QM_TRUTH_JSON, photos, error)) << error;
    std::vector<unsigned char> result(fx::kDetectorBufferBytes);
    float firstSum = 0, secondSum = 0;
    for (const qmtest::Photo& p : photos) {
        SCOPED_TRACE(p.file);
        qmtest::Image full;
        ASSERT_TRUE(qmtest::loadImage(std::string(QM_PHOTO_DIR) + "/" + p.file, full, error)) << error;
        float scale = 1;
        qmtest::Image image = qmtest::scaleLongSide(full, 480, &scale);
        std::vector<qmtest::Box> truth;
        const float sx = static_cast<float>(image.width) / static_cast<float>(p.width);
        for (const qmtest::Box& b : p.faces) truth.push_back({b.x0 * sx, b.y0 * sx, b.x1 * sx, b.y1 * sx});
        const int* answer =
            facedetect_cnn_float(result.data(), image.bgr.data(), image.width, image.height, image.width * 3);
        std::vector<FaceDetection> faces;
        fx::readDetections(reinterpret_cast<const unsigned char*>(answer), image.width, image.height, faces,
                           fx::AnswerLayout::Float);
        const std::vector<FaceDetection> first = faces;
        fx::SecondLook second;
        second.setPolicy(1.0f);
        second.add(image.bgr.data(), image.width, image.height, result.data(), faces, facedetect_cnn_float,
                   fx::AnswerLayout::Float);
        std::vector<qmtest::Box> found;
        for (const FaceDetection& d : faces)
            if (d.confidence >= 0.55f)
                found.push_back(
                    {d.x0 * image.width, (1 - d.y1) * image.height, d.x1 * image.width, (1 - d.y0) * image.height});
        const std::vector<int> took = qmtest::matchGreedy(found, truth, 0.5f);
        EXPECT_EQ(found.size(), truth.size());
        EXPECT_EQ(std::count(took.begin(), took.end(), -1), 0) << "a face away from every annotated one";
        for (const FaceDetection& d : faces) {
            // The face of the first pass in the same place.
            const FaceDetection* same = nullptr;
            for (const FaceDetection& f : first)
                if (std::fabs(f.x0 - d.x0) + std::fabs(f.x1 - d.x1) + std::fabs(f.y0 - d.y0) + std::fabs(f.y1 - d.y1) <
                    0.02f)
                    same = &f;
            if (!same || d.confidence < 0.55f) continue;
            firstSum += same->confidence;
            secondSum += d.confidence;
            const float before = (same->landmarks[2] - same->landmarks[0]) * image.width;
            const float after = (d.landmarks[2] - d.landmarks[0]) * image.width;
            EXPECT_GT(after, 0.8f * before) << "the eyes as far apart as the first pass found them";
        }
    }
    EXPECT_GT(secondSum, firstSum) << "the faces both passes found are surer";
}

}  // namespace
