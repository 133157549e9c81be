#include "fx/face/face_detect.h"

#include <chrono>
#include <cstring>
#include <mutex>

namespace fx {

namespace {

// One detector call at a time in the whole process, whatever the number of
// effect instances: they take turns instead of sharing the cores. Never
// destroyed, since workers may still take it while the process exits.
std::mutex& detectorLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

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

void readDetections(const unsigned char* answer, int width, int height, std::vector<FaceDetection>& detections) {
    detections.clear();
    if (!answer) return;
    std::int32_t count;
    std::memcpy(&count, answer, sizeof count);
    if (count > kMaxDetections) count = kMaxDetections;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    for (int i = 0; i < count; ++i) {
        const unsigned char* face = answer + 4 + 32 * i;
        const int x = field(face, 1), y = field(face, 2), bw = field(face, 3), bh = field(face, 4);
        if (bw <= 1 || bh <= 1) continue;
        FaceDetection d;
        d.x0 = static_cast<float>(x) / w;
        d.y0 = 1.0f - static_cast<float>(y + bh) / h;
        d.x1 = static_cast<float>(x + bw) / w;
        d.y1 = 1.0f - static_cast<float>(y) / h;
        d.confidence = static_cast<float>(field(face, 0)) / 100.0f;
        for (int p = 0; p < 5; ++p) {
            d.landmarks[2 * p] = static_cast<float>(field(face, 5 + 2 * p)) / w;
            d.landmarks[2 * p + 1] = 1.0f - static_cast<float>(field(face, 6 + 2 * p)) / h;
        }
        detections.push_back(d);
    }
}

void detectFaces(const std::uint8_t* picture, int width, int height, std::vector<std::uint8_t>& bgr,
                 unsigned char* resultBuffer, std::vector<FaceDetection>& detections, float& ms,
                 DetectorCall detector) {
    rgbaToBgr(picture, width, height, bgr);
    const auto start = std::chrono::steady_clock::now();
    int* answer;
    {
        std::lock_guard<std::mutex> hold(detectorLock());
        answer = detector(resultBuffer, bgr.data(), width, height, width * 3);
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    ms = static_cast<float>(static_cast<double>(ns.count()) / 1.0e6);
    readDetections(reinterpret_cast<const unsigned char*>(answer), width, height, detections);
}

}  // namespace fx
