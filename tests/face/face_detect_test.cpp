// From the detector's answer to face records: the conversions, the cuts,
// the timing of one pass, and a turned face's box.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "fx/face/cnn/facedetectcnn.h"
#include "fx/face/face_detect.h"
#include "fx/face/second_look.h"
#include "fx/face/upright_landmarks.h"
#include "tests/face/face_photos.h"

namespace {

using Buffer = std::vector<unsigned char>;

constexpr std::int32_t kCountOfFaces = INT32_MIN;

// A detector answer holding the given faces (16 int16 each) under the given count.
Buffer answer(const std::vector<std::vector<std::int16_t>>& faces, std::int32_t count = kCountOfFaces) {
    Buffer b(fx::kDetectorBufferBytes, 0);
    const std::int32_t n = count != kCountOfFaces ? count : static_cast<std::int32_t>(faces.size());
    std::memcpy(b.data(), &n, 4);
    for (size_t i = 0; i < faces.size(); ++i) {
        std::int16_t rec[16] = {};
        std::copy(faces[i].begin(), faces[i].end(), rec);
        std::memcpy(b.data() + 4 + 32 * i, rec, sizeof rec);
    }
    return b;
}

// confidence, x, y, width, height, landmarks.
std::vector<std::int16_t> box(std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h, std::int16_t conf = 90) {
    return {conf, x, y, w, h, 10, 20, 30, 22, 20, 30, 12, 40, 28, 41};
}

TEST(FaceDetect, BoxesBecomeFractionsWithYUp) {
    std::vector<fx::FaceDetection> out;
    const Buffer b = answer({box(40, 10, 20, 30, 87), box(0, 0, 200, 100, 100)});
    fx::readDetections(b.data(), 200, 100, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0].x0, 0.2f);
    EXPECT_FLOAT_EQ(out[0].x1, 0.3f);
    EXPECT_FLOAT_EQ(out[0].y0, 0.6f);  // bottom edge: 1 - (10 + 30) / 100
    EXPECT_FLOAT_EQ(out[0].y1, 0.9f);  // top edge: 1 - 10 / 100
    EXPECT_FLOAT_EQ(out[0].confidence, 0.87f);
    const float landmarks[10] = {0.05f, 0.8f, 0.15f, 0.78f, 0.1f, 0.7f, 0.06f, 0.6f, 0.14f, 0.59f};
    for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(out[0].landmarks[i], landmarks[i]) << i;
    // A box over the whole capture.
    EXPECT_EQ(out[1].x0, 0.0f);
    EXPECT_EQ(out[1].y0, 0.0f);
    EXPECT_EQ(out[1].x1, 1.0f);
    EXPECT_EQ(out[1].y1, 1.0f);
    EXPECT_EQ(out[1].confidence, 1.0f);
}

// The same faces in the float layout: 16 floats a face, confidence 0..1.
Buffer floatAnswer(const std::vector<std::vector<float>>& faces) {
    Buffer b(fx::kDetectorBufferBytes, 0);
    const std::int32_t n = static_cast<std::int32_t>(faces.size());
    std::memcpy(b.data(), &n, 4);
    for (size_t i = 0; i < faces.size(); ++i) {
        float rec[16] = {};
        std::copy(faces[i].begin(), faces[i].end(), rec);
        std::memcpy(b.data() + 4 + 64 * i, rec, sizeof rec);
    }
    return b;
}

TEST(FaceDetect, FloatAnswersKeepTheirFractions) {
    // A box of 20.5 x 30.25 pixels at 40.25, 10.5 in a 200 x 100 capture.
    const float nan = std::nanf("");
    std::vector<fx::FaceDetection> out;
    fx::readDetections(
        floatAnswer({{0.873f, 40.25f, 10.5f, 20.5f, 30.25f, 10.5f, 20.25f, 30, 22, 20, 30, 12, 40, 28, 41},
                     {0.9f, 1, 1, 1.0f, 9},     // a pixel wide: dropped
                     {0.9f, 1, 1, 1.01f, 9},    // just over: kept
                     {0.9f, nan, 1, 9, 9},      // not a number: dropped
                     {0.9f, 1, 1, 9, 9, nan}})  // nor in a landmark
            .data(),
        200, 100, out, fx::AnswerLayout::Float);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0].x0, 40.25f / 200);
    EXPECT_FLOAT_EQ(out[0].x1, 60.75f / 200);
    EXPECT_FLOAT_EQ(out[0].y0, 1.0f - 40.75f / 100);
    EXPECT_FLOAT_EQ(out[0].y1, 1.0f - 10.5f / 100);
    EXPECT_FLOAT_EQ(out[0].confidence, 0.873f) << "no percent rounding";
    EXPECT_FLOAT_EQ(out[0].landmarks[0], 10.5f / 200);
    EXPECT_FLOAT_EQ(out[0].landmarks[1], 1.0f - 20.25f / 100);
    EXPECT_FLOAT_EQ(out[1].x1, 2.01f / 200);
}

TEST(FaceDetect, CutsAndDrops) {
    std::vector<std::vector<std::int16_t>> seventy;
    for (int i = 0; i < 70; ++i) seventy.push_back(box(static_cast<std::int16_t>(i), 0, 5, 5));
    struct Case {
        const char* name;
        Buffer buffer;
        bool nullAnswer;
        size_t faces;
    } cases[] = {
        {"no answer", {}, true, 0},
        {"no faces", answer({}), false, 0},
        {"negative count", answer({box(1, 1, 9, 9)}, -3), false, 0},
        {"70 faces: the first 64", answer(seventy), false, 64},
        {"width 1 dropped", answer({box(1, 1, 1, 9), box(1, 1, 2, 9)}), false, 1},
        {"height 1 dropped", answer({box(1, 1, 9, 1), box(1, 1, 9, 2)}), false, 1},
        {"empty and negative boxes dropped", answer({box(1, 1, 0, 9), box(1, 1, -4, 9), box(1, 1, 9, -1)}), false, 0},
    };
    for (const Case& c : cases) {
        std::vector<fx::FaceDetection> out(3);
        fx::readDetections(c.nullAnswer ? nullptr : c.buffer.data(), 100, 100, out);
        EXPECT_EQ(out.size(), c.faces) << c.name;
    }
    std::vector<fx::FaceDetection> out;
    fx::readDetections(answer(seventy).data(), 100, 100, out);
    EXPECT_FLOAT_EQ(out[63].x0, 0.63f) << "the first 64 in the detector's order";
    fx::readDetections(answer({box(1, 1, 1, 9), box(7, 1, 2, 9)}).data(), 100, 100, out);
    EXPECT_FLOAT_EQ(out[0].x1, 0.09f) << "a box 2 pixels wide is kept";
}

TEST(FaceDetect, RgbaToBgrDropsAlpha) {
    const std::uint8_t rgba[] = {1, 2, 3, 4, 10, 20, 30, 40, 100, 110, 120, 0};
    std::vector<std::uint8_t> bgr(99, 7);
    fx::rgbaToBgr(rgba, 3, 1, bgr);
    EXPECT_EQ(bgr, (std::vector<std::uint8_t>{3, 2, 1, 30, 20, 10, 120, 110, 100}));
}

// A detector that checks what it is given and answers one face after a pause.
int g_calls = 0;
int* slowDetector(unsigned char* result, unsigned char* bgr, int width, int height, int step) {
    ++g_calls;
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(step, 12);
    // A well-lit, neutral picture reaches the detector as it was captured.
    EXPECT_EQ(bgr[0], 130);   // blue of the first pixel
    EXPECT_EQ(bgr[23], 100);  // red of the last
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const Buffer b = answer({box(0, 0, 2, 2, 55)});
    std::memcpy(result, b.data(), 64);
    return reinterpret_cast<int*>(result);
}
int* noAnswer(unsigned char*, unsigned char*, int, int, int) { return nullptr; }

TEST(FaceDetect, OnePass) {
    std::vector<std::uint8_t> picture(4 * 2 * 4, 100);
    picture[2] = 130;
    std::vector<std::uint8_t> bgr;
    Buffer result(fx::kDetectorBufferBytes);
    std::vector<fx::FaceDetection> detections;
    float ms = -1.0f;
    fx::detectFaces(picture.data(), 4, 2, bgr, result.data(), detections, ms, slowDetector);
    EXPECT_EQ(g_calls, 1);
    ASSERT_EQ(detections.size(), 1u);
    EXPECT_FLOAT_EQ(detections[0].confidence, 0.55f);
    // Its box, grown for the roll of its eye line: (10, 20) to (30, 22) in
    // pixels, y down.
    const float grow = std::exp(fx::kGrowthPerRadian * std::atan2(2.0f, 20.0f));
    EXPECT_FLOAT_EQ(detections[0].x1, 0.25f + 0.25f * grow);
    EXPECT_GE(ms, 19.0f);
    EXPECT_LT(ms, 5000.0f);

    fx::detectFaces(picture.data(), 4, 2, bgr, result.data(), detections, ms, noAnswer);
    EXPECT_TRUE(detections.empty());
}

// A face of `size` x `size` pixels about (x, y) in a `w` x `h` picture with
// its eyes a third of its size apart on a line at `degrees` (y up), seen whole.
fx::FaceDetection eyeLine(float x, float y, float size, float degrees, int w, int h) {
    fx::FaceDetection d{};
    d.x0 = (x - size / 2) / w;
    d.x1 = (x + size / 2) / w;
    d.y0 = (y - size / 2) / h;
    d.y1 = (y + size / 2) / h;
    const float a = degrees * 3.14159265f / 180.0f, half = size / 6;
    d.landmarks[0] = (x - half * std::cos(a)) / w;
    d.landmarks[1] = (y - half * std::sin(a)) / h;
    d.landmarks[2] = (x + half * std::cos(a)) / w;
    d.landmarks[3] = (y + half * std::sin(a)) / h;
    // The mouth a third of its size below the eyes' middle, square to their line.
    d.landmarks[6] = (x + size / 3 * std::sin(a)) / w;
    d.landmarks[7] = (y - size / 3 * std::cos(a)) / h;
    return d;
}

TEST(FaceDetect, ATurnedFaceIsSizedAsUpright) {
    // In a picture twice as wide as high, so that the eye line is taken in pixels.
    const int w = 200, h = 100;
    struct Case {
        float degrees, grow;
    } cases[] = {{0, 1.0f},
                 {30, std::exp(fx::kGrowthPerRadian * 0.5236f)},
                 {-30, std::exp(fx::kGrowthPerRadian * 0.5236f)},
                 {75, std::exp(fx::kGrowthPerRadian * fx::kMostRollSized)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        std::vector<fx::FaceDetection> faces{eyeLine(60, 40, 30, c.degrees, w, h)};
        fx::sizeForRoll(faces, w, h);
        EXPECT_NEAR((faces[0].x1 - faces[0].x0) * w, 30 * c.grow, 1e-3);
        EXPECT_NEAR((faces[0].y1 - faces[0].y0) * h, 30 * c.grow, 1e-3);
        EXPECT_NEAR((faces[0].x0 + faces[0].x1) * 0.5f * w, 60, 1e-3) << "about its middle";
        EXPECT_NEAR((faces[0].y0 + faces[0].y1) * 0.5f * h, 40, 1e-3);
    }
    // Eyes in one point give no line: the box stays.
    std::vector<fx::FaceDetection> faces{eyeLine(60, 40, 30, 0, w, h)};
    faces[0].landmarks[2] = faces[0].landmarks[0];
    faces[0].landmarks[3] = faces[0].landmarks[1];
    const fx::FaceDetection before = faces[0];
    fx::sizeForRoll(faces, w, h);
    EXPECT_EQ(faces[0].x0, before.x0);
    EXPECT_EQ(faces[0].y1, before.y1);
}

TEST(FaceDetect, ThePhotosFacesKeepTheirSizeWhenTurned) {
    // Each annotated photo at the capture's width, upright and turned by 30
    // degrees either way, through the whole detection path. The detector
    // alone gives a head turned that far a box about a tenth smaller, these
    // faces (some leaning already, turned towards upright half the time)
    // 0.95 of their size on the whole.
    std::vector<facetest::Photo> photos;
    std::string error;
    ASSERT_TRUE(facetest::loadPhotos(QM_PHOTO_DIR, QM_TRUTH_JSON, photos, error)) << error;
    std::vector<std::uint8_t> rgba, bgr;
    Buffer result(fx::kDetectorBufferBytes);
    // The height of the detected face nearest each annotated one (0: none within half its height).
    auto heights = [&](const facetest::Photo& photo) {
        const facetest::Picture& p = photo.picture;
        rgba.resize(p.rgba.size());
        const size_t row = static_cast<size_t>(p.width) * 4;
        for (int y = 0; y < p.height; ++y)  // rows from the top, as the capture holds them
            std::copy_n(&p.rgba[static_cast<size_t>(p.height - 1 - y) * row], row, &rgba[static_cast<size_t>(y) * row]);
        std::vector<fx::FaceDetection> faces;
        fx::UprightLandmarks upright;
        upright.setPolicy(0.44f, 8);
        fx::SecondLook second;
        float ms = 0;
        fx::detectFaces(rgba.data(), p.width, p.height, bgr, result.data(), faces, ms, facedetect_cnn_float,
                        fx::AnswerLayout::Float, &upright, &second);
        std::vector<float> out;
        for (const facetest::Face& f : photo.faces) {
            float best = 0.5f * f.h, height = 0;
            for (const fx::FaceDetection& d : faces) {
                const float distance =
                    std::hypot(((d.x0 + d.x1) * 0.5f - f.cx) * p.width / p.height, (d.y0 + d.y1) * 0.5f - f.cy);
                if (d.confidence >= 0.44f && distance < best) {
                    best = distance;
                    height = d.y1 - d.y0;
                }
            }
            out.push_back(height);
        }
        return out;
    };
    double logSum = 0;
    int count = 0;
    for (const facetest::Photo& photo : photos) {
        SCOPED_TRACE(photo.file);
        const int h = photo.picture.height * 480 / photo.picture.width;
        const facetest::Photo small = facetest::covering(photo, 480, h);
        const std::vector<float> upright = heights(small);
        for (const float degrees : {30.0f, -30.0f}) {
            const std::vector<float> turned = heights(facetest::rotated(small, degrees));
            for (size_t k = 0; k < upright.size(); ++k) {
                if (upright[k] <= 0 || turned[k] <= 0) continue;
                logSum += std::log(turned[k] / upright[k]);
                ++count;
            }
        }
    }
    ASSERT_GE(count, 30) << "most faces found both ways";
    const double ratio = std::exp(logSum / count);
    EXPECT_GT(ratio, 0.975) << "turned faces' boxes, against the same faces' upright";
    EXPECT_LT(ratio, 1.05);
}

}  // namespace
