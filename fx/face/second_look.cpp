#include "fx/face/second_look.h"

#include <algorithm>
#include <cmath>

#include "fx/face/cnn/detector.h"

namespace fx {

namespace {

// Detections overlapping more than this are one face.
constexpr float kSameFace = 0.3f;
// Two passes that each give a face at least this much agree on it: either
// alone leaves a doubt the other takes away, so their doubts multiply. Below
// it, the surer answer stands (a weak answer in both is more often the same
// pattern that is not a face, seen twice).
constexpr float kAgree = 0.3f;

float overlap(const FaceDetection& a, const FaceDetection& b) {
    return cnn::iou(a.x0, a.y0, a.x1 - a.x0, a.y1 - a.y0, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
}

// The BGR picture mirrored left to right, enlarged to `ew` x `eh` (bilinear,
// sampled at pixel centres), or copied where the size stays.
void mirrored(const std::uint8_t* bgr, int width, int height, int ew, int eh, std::uint8_t* out) {
    if (ew == width && eh == height) {
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* s = bgr + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
            std::uint8_t* o = out + (static_cast<size_t>(y) + 1) * static_cast<size_t>(width) * 3;
            for (int x = 0; x < width; ++x, s += 3) {
                o -= 3;
                o[0] = s[0];
                o[1] = s[1];
                o[2] = s[2];
            }
        }
        return;
    }
    const float sx = static_cast<float>(width) / static_cast<float>(ew);
    const float sy = static_cast<float>(height) / static_cast<float>(eh);
    for (int y = 0; y < eh; ++y) {
        const float fy = std::clamp((static_cast<float>(y) + 0.5f) * sy - 0.5f, 0.0f, static_cast<float>(height - 1));
        const int y0 = std::min(static_cast<int>(fy), height - 2);
        const float wy = fy - static_cast<float>(y0);
        const std::uint8_t* r0 = bgr + static_cast<size_t>(y0) * static_cast<size_t>(width) * 3;
        const std::uint8_t* r1 = r0 + static_cast<size_t>(width) * 3;
        // Written from the row's right end leftwards.
        std::uint8_t* o = out + (static_cast<size_t>(y) + 1) * static_cast<size_t>(ew) * 3;
        for (int x = 0; x < ew; ++x) {
            o -= 3;
            const float fx =
                std::clamp((static_cast<float>(x) + 0.5f) * sx - 0.5f, 0.0f, static_cast<float>(width - 1));
            const int x0 = std::min(static_cast<int>(fx), width - 2);
            const float wx = fx - static_cast<float>(x0);
            const std::uint8_t* a = r0 + x0 * 3;
            const std::uint8_t* c = r1 + x0 * 3;
            for (int k = 0; k < 3; ++k) {
                const float top =
                    static_cast<float>(a[k]) + (static_cast<float>(a[k + 3]) - static_cast<float>(a[k])) * wx;
                const float bottom =
                    static_cast<float>(c[k]) + (static_cast<float>(c[k + 3]) - static_cast<float>(c[k])) * wx;
                o[k] = static_cast<std::uint8_t>(top + (bottom - top) * wy + 0.5f);
            }
        }
    }
}

// A face found in the mirrored picture, in the picture's own terms: boxes
// and landmarks mirrored back, the eyes in their order again (the eye with
// the smaller x first).
void mirrorBack(FaceDetection& f) {
    const float x0 = 1.0f - f.x1;
    f.x1 = 1.0f - f.x0;
    f.x0 = x0;
    for (int k = 0; k < 5; ++k) f.landmarks[2 * k] = 1.0f - f.landmarks[2 * k];
    std::swap(f.landmarks[0], f.landmarks[2]);
    std::swap(f.landmarks[1], f.landmarks[3]);
}

// `into` moved to the confidence-weighted mean of itself and `other`.
void average(FaceDetection& into, const FaceDetection& other) {
    const float total = into.confidence + other.confidence;
    if (!(total > 0.0f)) return;
    const float a = into.confidence / total, b = other.confidence / total;
    into.x0 = a * into.x0 + b * other.x0;
    into.y0 = a * into.y0 + b * other.y0;
    into.x1 = a * into.x1 + b * other.x1;
    into.y1 = a * into.y1 + b * other.y1;
    for (int k = 0; k < 10; ++k) into.landmarks[k] = a * into.landmarks[k] + b * other.landmarks[k];
}

}  // namespace

void SecondLook::add(const std::uint8_t* bgr, int width, int height, unsigned char* resultBuffer,
                     std::vector<FaceDetection>& detections, DetectorCall detector, AnswerLayout layout) {
    if (width < 2 || height < 2) return;
    const float h = static_cast<float>(height);
    bool anySmall = false, anyDoubt = false;
    for (const FaceDetection& d : detections) {
        anySmall |= (d.y1 - d.y0) * h < kSmall;
        anyDoubt |= d.confidence >= kAgree && d.confidence < doubtBar;
    }
    float factor = std::min(kEnlarge, static_cast<float>(kLongestSide) / static_cast<float>(std::max(width, height)));
    if (!anySmall || factor < 1.1f) factor = 1.0f;
    if (factor == 1.0f && !anyDoubt) return;
    const int ew = static_cast<int>(std::lround(static_cast<float>(width) * factor));
    const int eh = static_cast<int>(std::lround(static_cast<float>(height) * factor));
    shown.resize(static_cast<size_t>(ew) * static_cast<size_t>(eh) * 3);
    mirrored(bgr, width, height, ew, eh, shown.data());
    const int* answer = detector(resultBuffer, shown.data(), ew, eh, ew * 3);
    readDetections(reinterpret_cast<const unsigned char*>(answer), ew, eh, found, layout);
    const size_t firstCount = detections.size();
    for (FaceDetection& f : found) {
        mirrorBack(f);
        FaceDetection* same = nullptr;
        float best = kSameFace;
        for (size_t i = 0; i < firstCount; ++i) {
            const float o = overlap(detections[i], f);
            if (o > best) {
                best = o;
                same = &detections[i];
            }
        }
        if (same) {
            if (same->confidence < doubtBar) average(*same, f);
            same->confidence = std::min(same->confidence, f.confidence) >= kAgree
                                   ? 1.0f - (1.0f - same->confidence) * (1.0f - f.confidence)
                                   : std::max(same->confidence, f.confidence);
        } else if (detections.size() < static_cast<size_t>(kMaxDetections)) {
            detections.push_back(f);
        }
    }
    strongestFirst(detections);
}

}  // namespace fx
