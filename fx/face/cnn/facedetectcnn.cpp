/*
 * Runs one process-wide face detector for two entry points that differ only in the record they
 * write. Both go through detectInto, which takes the lock, runs the detector into a shared face
 * list and has the caller's lambda pack each face into the result buffer. configureSharedDetector
 * changes the same detector under the same lock, so settings never change in the middle of a
 * detection.
 */
#include "fx/face/cnn/facedetectcnn.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "fx/face/cnn/detector.h"
#include "fx/process_statics.h"

namespace {

constexpr int kMaxWritten = 1024;      // what the buffer holds: 4 + 1024 * 32 bytes
constexpr int kMaxWrittenFloat = 512;  // 4 + 512 * 64 bytes, and the detector's own limit

// Rounds to the nearest integer, halves away from zero (12.5 gives 13), and limits the result to
// the int16 range, so 40000 gives 32767.
int16_t toI16(float v) {
    // Only NaN differs from itself; it must leave here, as the clamp below cannot be relied on to
    // remove it.
    if (!(v == v)) return 0;
    return int16_t(std::lround(std::min(32767.0f, std::max(-32768.0f, v))));
}

// The lock covers both other fields: faces holds the latest result and is overwritten by later
// calls.
struct Shared {
    std::mutex lock;
    fx::cnn::Detector detector;
    std::vector<fx::cnn::Face> faces;
};

// Kept while workers may detect: a host may quit with instances alive, and
// their workers go on detecting while the exit handlers run.
Shared& shared() {
    return fx::keptObject<Shared>([] { return new Shared; });
}

}  // namespace

namespace fx::cnn {
void configureSharedDetector(KernelPath path, int maxSide) {
    Shared& s = shared();
    std::lock_guard<std::mutex> guard(s.lock);
    s.detector.setKernelPath(path);
    // Zero or a negative maxSide keeps the current limit, while the kernel path is set on every
    // call.
    if (maxSide > 0) s.detector.settings().maxSide = maxSide;
}
}  // namespace fx::cnn

namespace {

// Runs the shared detector and writes its first `maxWritten` faces, strongest
// first, with `write(face, record)`, `recordBytes` apart; answers the buffer.
template <typename Write>
int* detectInto(unsigned char* result_buffer, unsigned char* bgr, int width, int height, int step, int maxWritten,
                size_t recordBytes, Write write) {
    if (!result_buffer) return nullptr;
    // Written before detection, so a failed run leaves a valid empty list.
    int32_t count = 0;
    std::memcpy(result_buffer, &count, sizeof count);
    Shared& s = shared();
    // Held until the records are written, since they are read from the shared list.
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.detector.detect(bgr, width, height, step, s.faces)) return reinterpret_cast<int*>(result_buffer);
    count = int32_t(std::min<size_t>(s.faces.size(), size_t(maxWritten)));
    for (int i = 0; i < count; ++i) write(s.faces[size_t(i)], result_buffer + 4 + recordBytes * size_t(i));
    std::memcpy(result_buffer, &count, sizeof count);
    return reinterpret_cast<int*>(result_buffer);
}

}  // namespace

int* facedetect_cnn(unsigned char* result_buffer, unsigned char* bgr_image_data, int width, int height, int step) {
    return detectInto(result_buffer, bgr_image_data, width, height, step, kMaxWritten, 32,
                      [](const fx::cnn::Face& f, unsigned char* out) {
                          int16_t rec[16];
                          // Truncates rather than rounds: a score of 0.879 gives 87.
                          rec[0] = int16_t(std::min(100, std::max(0, int(f.score * 100.0f))));
                          rec[1] = toI16(f.x);
                          rec[2] = toI16(f.y);
                          rec[3] = toI16(f.w);
                          rec[4] = toI16(f.h);
                          for (int k = 0; k < 10; ++k) rec[5 + k] = toI16(f.landmarks[k]);
                          rec[15] = 0;
                          std::memcpy(out, rec, sizeof rec);
                      });
}

int* facedetect_cnn_float(unsigned char* result_buffer, unsigned char* bgr_image_data, int width, int height,
                          int step) {
    return detectInto(result_buffer, bgr_image_data, width, height, step, kMaxWrittenFloat, 64,
                      [](const fx::cnn::Face& f, unsigned char* out) {
                          // Elements without an initializer start at zero; the landmarks then fill
                          // 5 to 14.
                          float rec[16] = {f.score, f.x, f.y, f.w, f.h};
                          std::copy(f.landmarks, f.landmarks + 10, rec + 5);
                          rec[15] = 0.0f;
                          std::memcpy(out, rec, sizeof rec);
                      });
}
