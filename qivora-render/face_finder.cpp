#include "qivora-render/face_finder.h"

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
// A black border around the picture, in parts of its size on each side: the
// detector misses a face cut by the picture's edge, yet finds it when the
// picture is framed by bars, as --fit pad shows it.
constexpr double kBorder = 0.15;
constexpr double kSameFace = 0.3;  // boxes overlapping more (of their union) are one face

// The faces the detector finds on the picture `small` (w x h, RGBA) laid on a
// black canvas with a border of `bx`, `by` pixels, in fractions of the picture.
std::vector<ViewRect> detectWithBorder(const std::vector<std::uint8_t>& small, int w, int h, int bx, int by) {
    const int canvasW = w + 2 * bx, canvasH = h + 2 * by;
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(canvasW) * canvasH * 4, 0);
    for (int y = 0; y < h; ++y)
        std::copy_n(&small[static_cast<std::size_t>(y) * w * 4], static_cast<std::size_t>(w) * 4,
                    &canvas[(static_cast<std::size_t>(y + by) * canvasW + bx) * 4]);
    std::vector<std::uint8_t> bgr;
    std::vector<unsigned char> buffer(fx::kDetectorBufferBytes);
    std::vector<fx::FaceDetection> found;
    float ms = 0;
    fx::detectFaces(canvas.data(), canvasW, canvasH, bgr, buffer.data(), found, ms, facedetect_cnn);
    // From the canvas (y up) to the picture (y down): a cut face's box reaches
    // past the picture's edge.
    auto px = [&](double x) { return (x * canvasW - bx) / w; };
    auto py = [&](double y) { return ((1.0 - y) * canvasH - by) / h; };
    std::vector<ViewRect> faces;
    for (const fx::FaceDetection& d : found)
        if (d.confidence >= kMinConfidence) faces.push_back({px(d.x0), py(d.y1), px(d.x1), py(d.y0)});
    return faces;
}

double overlap(const ViewRect& a, const ViewRect& b) {
    const double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0), h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    if (w <= 0 || h <= 0) return 0;
    const double both = w * h, area = (a.x1 - a.x0) * (a.y1 - a.y0) + (b.x1 - b.x0) * (b.y1 - b.y0) - both;
    return both / area;
}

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
    // The picture as it is, then framed by the border for the faces its edges
    // cut; a face found both ways counts once.
    faces = detectWithBorder(small, w, h, 0, 0);
    const int bx = static_cast<int>(w * kBorder + 0.5), by = static_cast<int>(h * kBorder + 0.5);
    for (const ViewRect& f : detectWithBorder(small, w, h, bx, by)) {
        bool known = false;
        for (const ViewRect& g : faces) known = known || overlap(f, g) > kSameFace;
        if (!known) faces.push_back(f);
    }
    return faces;
}

}  // namespace qrender
