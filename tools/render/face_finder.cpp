#include "tools/render/face_finder.h"

#include <algorithm>
#include <cstdint>

#include "fx/face/cnn/facedetectcnn.h"
#include "fx/face/face_detect.h"

namespace qrender {

namespace {
// The detector takes at most 1024 pixels a side; 640 finds the faces of a
// group photo at a fraction of the time.
constexpr int kLongSide = 640;
constexpr float kMinConfidence = 0.6f;  // the plug-in's default for a new track
}  // namespace

std::vector<ViewRect> findFaces(const Picture& picture) {
    std::vector<ViewRect> faces;
    if (picture.width < 32 || picture.height < 32) return faces;
    // Box-filtered down to the detector's size: each small pixel the mean of the
    // picture's pixels it covers.
    const double scale = std::min(1.0, static_cast<double>(kLongSide) / std::max(picture.width, picture.height));
    const int w = std::max(32, static_cast<int>(picture.width * scale)),
              h = std::max(32, static_cast<int>(picture.height * scale));
    std::vector<std::uint8_t> small(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const int y0 = y * picture.height / h, y1 = std::max(y0 + 1, (y + 1) * picture.height / h);
        for (int x = 0; x < w; ++x) {
            const int x0 = x * picture.width / w, x1 = std::max(x0 + 1, (x + 1) * picture.width / w);
            unsigned sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += picture.rgba[(static_cast<std::size_t>(sy) * picture.width + sx) * 4 + c];
            const unsigned n = static_cast<unsigned>((y1 - y0) * (x1 - x0));
            std::uint8_t* out = &small[(static_cast<std::size_t>(y) * w + x) * 4];
            for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(sum[c] / n);
            out[3] = 255;
        }
    }
    std::vector<std::uint8_t> bgr;
    std::vector<unsigned char> buffer(fx::kDetectorBufferBytes);
    std::vector<fx::FaceDetection> found;
    float ms = 0;
    fx::detectFaces(small.data(), w, h, bgr, buffer.data(), found, ms, facedetect_cnn);
    for (const fx::FaceDetection& d : found)
        if (d.confidence >= kMinConfidence) faces.push_back({d.x0, 1.0 - d.y1, d.x1, 1.0 - d.y0});
    return faces;
}

}  // namespace qrender
