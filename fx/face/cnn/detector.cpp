#include "fx/face/cnn/detector.h"

#include <algorithm>
#include <cmath>

#include "fx/face/cnn/cpu.h"

namespace fx::cnn {
namespace {

constexpr int kMinSide = 32, kMaxSide = 1024;

// Model box -> face box (see toFace).
constexpr float kBoxWidthScale = 0.91f;
constexpr float kBoxHeightScale = 1.18f;
constexpr float kBoxShiftY = -0.06f;

// Area-average tables for scaling n source samples to m (m <= n): for output i
// the source range [i*n/m, (i+1)*n/m) with fractional coverage at both ends.
// Stored as up to `taps` (index, weight) pairs per output.
int areaTable(int n, int m, std::vector<int>& index, std::vector<float>& weight) {
    const double ratio = double(n) / m;
    const int taps = int(std::ceil(ratio)) + 1;
    index.assign(size_t(m) * taps, 0);
    weight.assign(size_t(m) * taps, 0.0f);
    for (int i = 0; i < m; ++i) {
        const double a = i * ratio, b = std::min(double(n), (i + 1) * ratio);
        int k = 0;
        for (int s = int(a); s < n && s < b && k < taps; ++s, ++k) {
            const double cover = std::min(b, s + 1.0) - std::max(a, double(s));
            index[size_t(i) * taps + k] = s;
            weight[size_t(i) * taps + k] = float(cover / ratio);
        }
    }
    return taps;
}

}  // namespace

float iou(float ax, float ay, float aw, float ah, float bx, float by, float bw, float bh) {
    const float ix = std::min(ax + aw, bx + bw) - std::max(ax, bx);
    const float iy = std::min(ay + ah, by + bh) - std::max(ay, by);
    if (ix <= 0 || iy <= 0) return 0.0f;
    const float inter = ix * iy;
    const float uni = aw * ah + bw * bh - inter;
    return uni > 0 ? inter / uni : 0.0f;
}

bool kernelPathSupported(KernelPath path) {
    // The processor is asked once per process.
    static const bool avx2 = cpuHasAvx2Fma(), avx512 = cpuHasAvx512();
    switch (path) {
    case KernelPath::Avx512:
        return avx512;
    case KernelPath::Avx2:
        return avx2;
    default:
        return true;
    }
}

KernelPath bestKernelPath() {
    static const KernelPath best = [] {
        for (KernelPath p : {KernelPath::Avx512, KernelPath::Avx2})
            if (kernelPathSupported(p)) return p;
        return KernelPath::Sse2;
    }();
    return best;
}

const Kernels& kernelsFor(KernelPath path) {
    switch (path) {
    case KernelPath::Avx512:
        return kernelsAvx512();
    case KernelPath::Avx2:
        return kernelsAvx2();
    default:
        return kernelsSse2();
    }
}

const char* kernelPathName(KernelPath path) {
    switch (path) {
    case KernelPath::Avx512:
        return "avx512";
    case KernelPath::Avx2:
        return "avx2";
    case KernelPath::Sse2:
        return "sse2";
    default:
        return "auto";
    }
}

KernelPath Detector::activePath() const {
    return path_ == KernelPath::Auto || !kernelPathSupported(path_) ? bestKernelPath() : path_;
}

void Detector::prepareInput(const uint8_t* bgr, int width, int height, int step) {
    const int longSide = std::max(width, height);
    prepareInput(passes_[0], longSide > settings_.maxSide ? float(settings_.maxSide) / float(longSide) : 1.0f, bgr,
                 width, height, step);
}

void Detector::prepareInput(Pass& pass, float scale, const uint8_t* bgr, int width, int height, int step) {
    pass.scale = scale;
    const int sw = std::max(1, int(std::lround(width * scale)));
    const int sh = std::max(1, int(std::lround(height * scale)));
    // The network is fully convolutional with five stride-2 stages: any multiple
    // of 32 works; the picture sits at the top left, the rest is black.
    const int netW = pass.netW = (sw + 31) / 32 * 32;
    pass.netH = (sh + 31) / 32 * 32;
    pass.net.prepare(netW, pass.netH);
    float* in = pass.net.input();
    const float k = 1.0f / 127.5f;
    if (sw == width && sh == height) {
        // Black (-1) only where the picture does not reach.
        for (int y = 0; y < height; ++y) {
            const uint8_t* s = bgr + size_t(y) * step;
            float* d = in + size_t(y) * netW * 3;
            for (int x = 0; x < width; ++x, s += 3, d += 3) {
                d[0] = s[2] * k - 1.0f;
                d[1] = s[1] * k - 1.0f;
                d[2] = s[0] * k - 1.0f;
            }
            std::fill(d, in + size_t(y + 1) * netW * 3, -1.0f);
        }
        std::fill(in + size_t(height) * netW * 3, in + size_t(pass.netH) * netW * 3, -1.0f);
        return;
    }
    std::fill(in, in + size_t(netW) * pass.netH * 3, -1.0f);
    // Vertical average of the source rows first (contiguous, vectorised), then
    // the few horizontal taps on that one row; BGR becomes RGB in the second step.
    if (pass.tableFrom != width || pass.tableTo != sw) {
        pass.taps = areaTable(width, sw, pass.xIndex, pass.xWeight);
        pass.tableFrom = width;
        pass.tableTo = sw;
    }
    const int xt = pass.taps;
    const int* xIndex = pass.xIndex.data();
    const float* xWeight = pass.xWeight.data();
    if (rowsTmp_.size() < size_t(width) * 3) rowsTmp_.resize(size_t(width) * 3);
    float* acc = rowsTmp_.data();
    const double ratio = double(height) / sh;
    for (int y = 0; y < sh; ++y) {
        const double a = y * ratio, b = std::min(double(height), (y + 1) * ratio);
        std::fill(acc, acc + size_t(width) * 3, 0.0f);
        for (int sy = int(a); sy < height && sy < b; ++sy) {
            const float wgt = float((std::min(b, sy + 1.0) - std::max(a, double(sy))) / ratio) * k;
            const uint8_t* src = bgr + size_t(sy) * step;
            for (int x = 0; x < width * 3; ++x) acc[x] += wgt * float(src[x]);
        }
        float* d = in + size_t(y) * netW * 3;
        for (int x = 0; x < sw; ++x) {
            float r = 0, g = 0, bl = 0;
            for (int t = 0; t < xt; ++t) {
                const float wgt = xWeight[size_t(x) * xt + t];
                const float* p = acc + size_t(xIndex[size_t(x) * xt + t]) * 3;
                bl += wgt * p[0];
                g += wgt * p[1];
                r += wgt * p[2];
            }
            d[3 * x] += r;
            d[3 * x + 1] += g;
            d[3 * x + 2] += bl;
        }
    }
    // The -1 fill is the sum's starting value: d = sum(w * v) / 127.5 - 1.
}

void blend(const std::vector<Candidate>& sorted, float threshold, std::vector<Candidate>& out,
           std::vector<char>& taken) {
    out.clear();
    taken.assign(sorted.size(), 0);
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (taken[i]) continue;
        const Candidate& top = sorted[i];
        const float tx = top.cx - top.w / 2, ty = top.cy - top.h / 2;
        Candidate sum{};
        float total = 0;
        for (size_t j = i; j < sorted.size(); ++j) {
            if (taken[j]) continue;
            const Candidate& c = sorted[j];
            if (j != i && iou(tx, ty, top.w, top.h, c.cx - c.w / 2, c.cy - c.h / 2, c.w, c.h) <= threshold) continue;
            taken[j] = 1;
            const float s = c.score;
            total += s;
            sum.cx += s * c.cx;
            sum.cy += s * c.cy;
            sum.w += s * c.w;
            sum.h += s * c.h;
            for (int k = 0; k < 12; ++k) sum.points[k] += s * c.points[k];
        }
        Candidate m = sum;
        m.score = top.score;
        m.cx /= total;
        m.cy /= total;
        m.w /= total;
        m.h /= total;
        for (float& p : m.points) p /= total;
        out.push_back(m);
    }
}

Face toFace(const Candidate& c) {
    Face f;
    f.score = c.score;
    // The model's boxes are square, from the brows to below the chin. The faces
    // the tracker's layouts were drawn for span forehead to chin at about 0.77
    // of their height wide; one fixed scale and shift fitted on the annotated
    // photos maps the one onto the other.
    const float w = c.w * kBoxWidthScale, h = c.h * kBoxHeightScale;
    const float cy = c.cy + c.h * kBoxShiftY;
    f.x = c.cx - w / 2;
    f.y = cy - h / 2;
    f.w = w;
    f.h = h;
    // Landmarks 0..2: eyes and nose tip in the model's order (image-left eye
    // first in an upright face). 3: the mouth. 4: the ear further from the nose,
    // the one a turned head still shows.
    for (int k = 0; k < 8; ++k) f.landmarks[k] = c.points[k];
    const float dr = std::fabs(c.points[8] - c.points[4]);
    const float dl = std::fabs(c.points[10] - c.points[4]);
    const int ear = dr >= dl ? 8 : 10;
    f.landmarks[8] = c.points[ear];
    f.landmarks[9] = c.points[ear + 1];
    return f;
}

void suppress(std::vector<Face>& faces, float threshold, int maxFaces) {
    std::sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    size_t kept = 0;
    for (size_t i = 0; i < faces.size() && int(kept) < maxFaces; ++i) {
        bool clash = false;
        for (size_t j = 0; j < kept && !clash; ++j)
            clash = iou(faces[i].x, faces[i].y, faces[i].w, faces[i].h, faces[j].x, faces[j].y, faces[j].w,
                        faces[j].h) > threshold;
        if (!clash) faces[kept++] = faces[i];
    }
    faces.resize(kept);
}

void Detector::decode(const Pass& pass, int width, int height) {
    const float minLogit = std::log(settings_.minScore / (1.0f - settings_.minScore));
    const float inv = 1.0f / pass.scale;
    const int gw = pass.net.gridWidth(), gh = pass.net.gridHeight();
    const int ss = Network::scoreStride(), bs = Network::boxStride();
    const float* scores = pass.net.scores();
    const float* boxes = pass.net.boxes();
    for (int gy = 0; gy < gh; ++gy) {
        for (int gx = 0; gx < gw; ++gx) {
            const size_t cell = size_t(gy) * gw + gx;
            const float logit = std::min(100.0f, std::max(-100.0f, scores[cell * ss]));
            if (!(logit >= minLogit)) continue;
            const float* r = boxes + cell * bs;
            const float ax = (gx + 0.5f) * 4.0f, ay = (gy + 0.5f) * 4.0f;
            Candidate c;
            c.score = 1.0f / (1.0f + std::exp(-logit));
            c.cx = (ax + r[0]) * inv;
            c.cy = (ay + r[1]) * inv;
            c.w = r[2] * inv;
            c.h = r[3] * inv;
            if (!(c.w > 0 && c.h > 0) || c.cx < 0 || c.cy < 0 || c.cx >= width || c.cy >= height) continue;
            for (int k = 0; k < 6; ++k) {
                c.points[2 * k] = (ax + r[4 + 2 * k]) * inv;
                c.points[2 * k + 1] = (ay + r[5 + 2 * k]) * inv;
            }
            candidates_.push_back(c);
        }
    }
}

bool Detector::detect(const uint8_t* bgr, int width, int height, int step, std::vector<Face>& faces) {
    faces.clear();
    if (!bgr || width < kMinSide || height < kMinSide || width > kMaxSide || height > kMaxSide || step < width * 3)
        return false;
    const Kernels& kernels = kernelsFor(activePath());
    candidates_.clear();
    prepareInput(bgr, width, height, step);
    passes_[0].net.run(kernels);
    decode(passes_[0], width, height);
    // The coarse network's sides are about a quarter of the picture's, in whole
    // 32-pixel blocks (rounded to the nearest, or up when that would shrink the
    // picture below 0.8 of a quarter); the picture is scaled to fill the input.
    float coarse = 0;
    if (settings_.coarseScale > 0) {
        const float sw = width * passes_[0].scale, sh = height * passes_[0].scale;
        const float q = settings_.coarseScale;
        float cw = std::max(32.0f, std::round(sw * q / 32) * 32);
        float ch = std::max(32.0f, std::round(sh * q / 32) * 32);
        if (std::min(cw / sw, ch / sh) < 0.8f * q) {
            cw = std::ceil(sw * q / 32) * 32;
            ch = std::ceil(sh * q / 32) * 32;
        }
        coarse = passes_[0].scale * std::min(cw / sw, ch / sh);
    }
    if (coarse > 0 && std::max(width, height) * coarse >= float(settings_.coarseMinSide)) {
        prepareInput(passes_[1], coarse, bgr, width, height, step);
        passes_[1].net.run(kernels);
        decode(passes_[1], width, height);
    }
    // std::sort with a full order: stable_sort would allocate a buffer per call.
    std::sort(candidates_.begin(), candidates_.end(), [](const Candidate& a, const Candidate& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.cy != b.cy ? a.cy < b.cy : a.cx < b.cx;
    });
    blend(candidates_, settings_.blendIou, blended_, taken_);
    for (const Candidate& c : blended_) faces.push_back(toFace(c));
    suppress(faces, settings_.nmsIou, settings_.maxFaces);
    return true;
}

}  // namespace fx::cnn
