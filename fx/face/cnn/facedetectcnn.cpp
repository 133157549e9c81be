#include "fx/face/cnn/facedetectcnn.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "fx/face/cnn/detector.h"

namespace {

constexpr int kMaxWritten = 1024;  // what the buffer holds: 4 + 1024 * 32 bytes

int16_t toI16(float v) {
    if (!(v == v)) return 0;
    return int16_t(std::lround(std::min(32767.0f, std::max(-32768.0f, v))));
}

struct Shared {
    std::mutex lock;
    fx::cnn::Detector detector;
    std::vector<fx::cnn::Face> faces;
};

// Never destroyed: a host may quit with instances alive, and their workers go
// on detecting while the exit handlers run.
Shared& shared() {
    static Shared* s = new Shared;
    return *s;
}

}  // namespace

namespace fx::cnn {
void configureSharedDetector(KernelPath path, int maxSide) {
    Shared& s = shared();
    std::lock_guard<std::mutex> guard(s.lock);
    s.detector.setKernelPath(path);
    if (maxSide > 0) s.detector.settings().maxSide = maxSide;
}
}  // namespace fx::cnn

int* facedetect_cnn(unsigned char* result_buffer, unsigned char* rgb_image_data, int width, int height, int step) {
    if (!result_buffer) return nullptr;
    int32_t count = 0;
    std::memcpy(result_buffer, &count, sizeof count);
    Shared& s = shared();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.detector.detect(rgb_image_data, width, height, step, s.faces)) {
        return reinterpret_cast<int*>(result_buffer);
    }
    count = int32_t(std::min<size_t>(s.faces.size(), kMaxWritten));
    for (int i = 0; i < count; ++i) {
        const fx::cnn::Face& f = s.faces[size_t(i)];
        int16_t rec[16];
        rec[0] = int16_t(std::min(100, std::max(0, int(f.score * 100.0f))));
        rec[1] = toI16(f.x);
        rec[2] = toI16(f.y);
        rec[3] = toI16(f.w);
        rec[4] = toI16(f.h);
        for (int k = 0; k < 10; ++k) rec[5 + k] = toI16(f.landmarks[k]);
        rec[15] = 0;
        std::memcpy(result_buffer + 4 + 32 * i, rec, sizeof rec);
    }
    std::memcpy(result_buffer, &count, sizeof count);
    return reinterpret_cast<int*>(result_buffer);
}
