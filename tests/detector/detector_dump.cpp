// Writes the network's input and raw outputs for one photo, for both kernel
// paths, so that tools/blazeface/reference_check.py can recompute them.
//   detector_dump IMAGE OUTDIR LONG_SIDE
// Prints the network's input size, the picture's scale in it and its size.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fx/face/cnn/detector.h"
#include "photos.h"

namespace {

bool write(const std::string& path, const float* data, size_t count, int stride, int used) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    for (size_t i = 0; i < count && ok; ++i)
        ok = std::fwrite(data + i * stride, sizeof(float), used, f) == size_t(used);
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: detector_dump IMAGE OUTDIR LONG_SIDE\n");
        return 2;
    }
    qmtest::Image photo;
    std::string error;
    if (!qmtest::loadImage(argv[1], photo, error)) {
        std::fprintf(stderr, "detector_dump: %s\n", error.c_str());
        return 1;
    }
    const std::string dir = argv[2];
    const qmtest::Image img = qmtest::scaleLongSide(photo, std::atoi(argv[3]), nullptr);
    fx::cnn::Detector det;
    det.settings().maxSide = 1024;
    for (const fx::cnn::KernelPath path : fx::cnn::kKernelPaths) {
        if (!fx::cnn::kernelPathSupported(path)) continue;
        det.setKernelPath(path);
        const std::string name = fx::cnn::kernelPathName(path);
        det.prepareInput(img.bgr.data(), img.width, img.height, img.width * 3);
        fx::cnn::Network& net = det.network();
        const size_t pixels = size_t(det.netWidth()) * det.netHeight();
        if (!write(dir + "/input.f32", net.input(), pixels, 3, 3)) return 1;
        net.run(fx::cnn::kernelsFor(path));
        const size_t cells = size_t(net.gridWidth()) * net.gridHeight();
        if (!write(dir + "/scores_" + name + ".f32", net.scores(), cells, fx::cnn::Network::scoreStride(), 1) ||
            !write(dir + "/boxes_" + name + ".f32", net.boxes(), cells, fx::cnn::Network::boxStride(), 16))
            return 1;
    }
    // Decoded candidates of the fine pass alone (baseline kernels): score, box
    // centre and size, six landmarks, in picture pixels.
    det.setKernelPath(fx::cnn::KernelPath::Sse2);
    det.settings().coarseScale = 0;
    std::vector<fx::cnn::Face> faces;
    det.detect(img.bgr.data(), img.width, img.height, img.width * 3, faces);
    std::vector<float> rows;
    for (const fx::cnn::Candidate& c : det.candidates()) {
        rows.insert(rows.end(), {c.score, c.cx, c.cy, c.w, c.h});
        rows.insert(rows.end(), c.points, c.points + 12);
    }
    if (!write(dir + "/candidates.f32", rows.data(), rows.size(), 1, 1)) return 1;
    std::printf("%d %d %g %d %d\n", det.netWidth(), det.netHeight(), double(det.inputScale()), img.width, img.height);
    return 0;
}
