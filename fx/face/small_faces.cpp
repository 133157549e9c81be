#include "fx/face/small_faces.h"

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

// Bilinear enlargement of a BGR picture, sampled at pixel centres.
void enlarge(const std::uint8_t* bgr, int width, int height, int ew, int eh, std::uint8_t* out) {
    const float sx = static_cast<float>(width) / static_cast<float>(ew);
    const float sy = static_cast<float>(height) / static_cast<float>(eh);
    for (int y = 0; y < eh; ++y) {
        const float fy = std::clamp((static_cast<float>(y) + 0.5f) * sy - 0.5f, 0.0f, static_cast<float>(height - 1));
        const int y0 = std::min(static_cast<int>(fy), height - 2);
        const float wy = fy - static_cast<float>(y0);
        const std::uint8_t* r0 = bgr + static_cast<size_t>(y0) * static_cast<size_t>(width) * 3;
        const std::uint8_t* r1 = r0 + static_cast<size_t>(width) * 3;
        std::uint8_t* o = out + static_cast<size_t>(y) * static_cast<size_t>(ew) * 3;
        for (int x = 0; x < ew; ++x, o += 3) {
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

}  // namespace

void SmallFaces::add(const std::uint8_t* bgr, int width, int height, unsigned char* resultBuffer,
                     std::vector<FaceDetection>& detections, DetectorCall detector, AnswerLayout layout) {
    if (width < 2 || height < 2) return;
    const float h = static_cast<float>(height);
    bool anySmall = false;
    for (const FaceDetection& d : detections) anySmall |= (d.y1 - d.y0) * h < kSmall;
    if (!anySmall) return;
    const float factor =
        std::min(kEnlarge, static_cast<float>(kLongestSide) / static_cast<float>(std::max(width, height)));
    if (factor < 1.1f) return;
    const int ew = static_cast<int>(std::lround(static_cast<float>(width) * factor));
    const int eh = static_cast<int>(std::lround(static_cast<float>(height) * factor));
    enlarged.resize(static_cast<size_t>(ew) * static_cast<size_t>(eh) * 3);
    enlarge(bgr, width, height, ew, eh, enlarged.data());
    const int* answer = detector(resultBuffer, enlarged.data(), ew, eh, ew * 3);
    readDetections(reinterpret_cast<const unsigned char*>(answer), ew, eh, found, layout);
    const size_t firstCount = detections.size();
    for (const FaceDetection& f : found) {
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
            same->confidence = std::min(same->confidence, f.confidence) >= kAgree
                                   ? 1.0f - (1.0f - same->confidence) * (1.0f - f.confidence)
                                   : std::max(same->confidence, f.confidence);
        } else if (detections.size() < static_cast<size_t>(kMaxDetections)) {
            detections.push_back(f);
        }
    }
    // Strongest first again (insertion: no buffer, and few faces).
    for (size_t i = 1; i < detections.size(); ++i)
        for (size_t j = i; j > 0 && detections[j - 1].confidence < detections[j].confidence; --j)
            std::swap(detections[j - 1], detections[j]);
}

}  // namespace fx
