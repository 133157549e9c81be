// The detector as the Windows build runs it, under wine in a CI step: every
// kernel path the processor has finds the test photos' faces (long side 480)
// as the SSE2 baseline finds them, and a 480x270 pass is timed. Paths the
// processor lacks are reported and skipped. Exits non-zero on a fault.
//   detector_windows_check FACES_DIR
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fx/face/cnn/detector.h"
#include "fx/face/cnn/facedetectcnn.h"
#include "photos.h"

namespace {

using qmtest::Box;
using qmtest::Image;

struct Found {
    Box box;
    int confidence;
};

std::vector<unsigned char> buffer(DETECT_BUFFER_SIZE);

// Faces of confidence 0.6 or more.
std::vector<Found> detect(Image& img) {
    int* r = facedetect_cnn(buffer.data(), img.bgr.data(), img.width, img.height, img.width * 3);
    std::vector<Found> out;
    for (int i = 0; r && i < r[0]; ++i) {
        int16_t v[16];
        std::memcpy(v, buffer.data() + 4 + 32 * i, sizeof v);
        if (v[0] >= 60) out.push_back({{float(v[1]), float(v[2]), float(v[1] + v[3]), float(v[2] + v[4])}, v[0]});
    }
    return out;
}

// Detections (strongest first) matched to boxes at IoU >= minIou, each box once.
int matches(const std::vector<Found>& found, const std::vector<Box>& boxes, float minIou) {
    std::vector<char> used(boxes.size(), 0);
    int hits = 0;
    for (const Found& f : found) {
        for (size_t b = 0; b < boxes.size(); ++b) {
            if (!used[b] && qmtest::iou(f.box, boxes[b]) >= minIou) {
                used[b] = 1;
                ++hits;
                break;
            }
        }
    }
    return hits;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: detector_windows_check PHOTO_DIR TRUTH_JSON\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<qmtest::Photo> truth;
    std::string error;
    if (!qmtest::loadTruth(argv[2], truth, error)) {
        std::fprintf(stderr, "detector windows check: %s\n", error.c_str());
        return 1;
    }
    std::vector<Image> photos;
    std::vector<std::vector<Box>> boxes;
    for (const qmtest::Photo& p : truth) {
        Image full;
        if (!qmtest::loadImage(dir + "/" + p.file, full, error)) {
            std::fprintf(stderr, "detector windows check: %s\n", error.c_str());
            return 1;
        }
        float s = 1;
        photos.push_back(qmtest::scaleLongSide(full, 480, &s));
        std::vector<Box> b;
        const float sx = s * float(full.width) / p.width, sy = s * float(full.height) / p.height;
        for (const Box& f : p.faces) b.push_back({f.x0 * sx, f.y0 * sy, f.x1 * sx, f.y1 * sy});
        boxes.push_back(b);
    }
    std::vector<std::vector<Found>> baseline;
    int failures = 0;
    for (const fx::cnn::KernelPath path : fx::cnn::kKernelPaths) {
        const char* name = fx::cnn::kernelPathName(path);
        if (!fx::cnn::kernelPathSupported(path)) {
            std::printf("%s: not supported by this processor, skipped\n", name);
            continue;
        }
        fx::cnn::configureSharedDetector(path, 0);
        int faces = 0, total = 0, falses = 0, same = 0;
        for (size_t i = 0; i < photos.size(); ++i) {
            const std::vector<Found> found = detect(photos[i]);
            faces += matches(found, boxes[i], 0.5f);
            total += int(boxes[i].size());
            falses += int(found.size()) - matches(found, boxes[i], 0.3f);
            if (path == fx::cnn::KernelPath::Sse2) baseline.push_back(found);
            std::vector<Box> base;
            for (const Found& f : baseline[i]) base.push_back(f.box);
            if (found.size() == base.size() && matches(found, base, 0.9f) == int(base.size())) ++same;
        }
        Image frame =
            qmtest::scaleArea(qmtest::crop(photos[0], 0, 0, photos[0].width, photos[0].width * 9 / 16), 480, 270);
        double best = 1e9;
        for (int r = 0; r < 20; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            facedetect_cnn(buffer.data(), frame.bgr.data(), frame.width, frame.height, frame.width * 3);
            best = std::min(best,
                            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        const bool ok = faces == total && falses == 0 && same == int(photos.size());
        std::printf("%s %s: %d/%d faces, %d false, %d/%zu photos as sse2; 480x270 in %.1f ms\n", ok ? "ok  " : "FAIL",
                    name, faces, total, falses, same, photos.size(), best);
        failures += !ok;
    }
    if (failures) return 1;
    std::printf("detector windows check: ok\n");
    return 0;
}
