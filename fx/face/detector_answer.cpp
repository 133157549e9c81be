#include "fx/face/detector_answer.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace fx {

namespace {

std::int16_t field(const unsigned char* face, int index) {
    std::int16_t v;
    std::memcpy(&v, face + 2 * index, sizeof v);
    return v;
}

}  // namespace

void rgbaToBgr(const std::uint8_t* rgba, int width, int height, std::vector<std::uint8_t>& bgr) {
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    bgr.resize(pixels * 3);
    std::uint8_t* out = bgr.data();
    for (size_t i = 0; i < pixels; ++i, rgba += 4, out += 3) {
        out[0] = rgba[2];
        out[1] = rgba[1];
        out[2] = rgba[0];
    }
}

void readDetections(const unsigned char* answer, int width, int height, std::vector<FaceDetection>& detections,
                    AnswerLayout layout) {
    detections.clear();
    if (!answer) return;
    std::int32_t count;
    std::memcpy(&count, answer, sizeof count);
    if (count > kMaxDetections) count = kMaxDetections;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    for (int i = 0; i < count; ++i) {
        // confidence, x, y, width, height, five landmarks (x, y), in pixels with y down
        float f[15];
        if (layout == AnswerLayout::Float) {
            std::memcpy(f, answer + 4 + 64 * i, sizeof f);
        } else {
            const unsigned char* face = answer + 4 + 32 * i;
            for (int k = 0; k < 15; ++k) f[k] = static_cast<float>(field(face, k));
            f[0] /= 100.0f;
        }
        bool usable = f[3] > 1.0f && f[4] > 1.0f;
        for (float v : f) usable &= std::isfinite(v);
        if (!usable) continue;
        FaceDetection d;
        d.x0 = f[1] / w;
        d.y0 = 1.0f - (f[2] + f[4]) / h;
        d.x1 = (f[1] + f[3]) / w;
        d.y1 = 1.0f - f[2] / h;
        d.confidence = f[0];
        for (int p = 0; p < 5; ++p) {
            d.landmarks[2 * p] = f[5 + 2 * p] / w;
            d.landmarks[2 * p + 1] = 1.0f - f[6 + 2 * p] / h;
        }
        detections.push_back(d);
    }
}

void strongestFirst(std::vector<FaceDetection>& detections) {
    // Insertion: stable, no buffer, and few faces.
    for (size_t i = 1; i < detections.size(); ++i)
        for (size_t j = i; j > 0 && detections[j - 1].confidence < detections[j].confidence; --j)
            std::swap(detections[j - 1], detections[j]);
}

}  // namespace fx
