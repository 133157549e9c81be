#include "fx/face/shot_change.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <utility>

namespace fx {

void makeShotThumbnail(const std::uint8_t* rgba, int width, int height, ShotThumbnail& out) {
    constexpr int C = ShotThumbnail::kColumns, R = ShotThumbnail::kRows;
    out.cells.fill(0.0f);
    out.spread = 0.0f;
    if (!rgba || width < C || height < R) return;
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    for (int row = 0; row < R; ++row) {
        const int y0 = row * height / R, y1 = (row + 1) * height / R;
        for (int col = 0; col < C; ++col) {
            const int x0 = col * width / C, x1 = (col + 1) * width / C;
            std::uint32_t sum = 0;
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* p = rgba + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x0) * 4;
                for (int x = x0; x < x1; ++x, p += 4) sum += p[0] + 2u * p[1] + p[2];
            }
            const float pixels = static_cast<float>((y1 - y0) * (x1 - x0));
            out.cells[static_cast<std::size_t>(row * C + col)] = static_cast<float>(sum) / (4.0f * pixels);
        }
    }
    float mean = 0.0f;
    for (float v : out.cells) mean += v;
    mean /= static_cast<float>(out.cells.size());
    float variance = 0.0f;
    for (float v : out.cells) variance += (v - mean) * (v - mean);
    out.spread = std::sqrt(variance / static_cast<float>(out.cells.size()));
    const float scale = out.spread > 0.0f ? 1.0f / out.spread : 0.0f;
    for (float& v : out.cells) v = (v - mean) * scale;
}

float shotDistance(const ShotThumbnail& a, const ShotThumbnail& b) {
    constexpr int C = ShotThumbnail::kColumns, R = ShotThumbnail::kRows, S = ShotThumbnail::kMaxShift;
    // The best of the two laid over each other a few cells apart: a pan or a
    // shake between two captures is the same shot moved.
    float best = 1e30f;
    for (int dy = -S; dy <= S; ++dy)
        for (int dx = -S; dx <= S; ++dx) {
            float sum = 0.0f;
            for (int y = std::max(0, -dy); y < std::min(R, R - dy); ++y) {
                const float* pa = &a.cells[static_cast<std::size_t>(y * C)];
                const float* pb = &b.cells[static_cast<std::size_t>((y + dy) * C)];
                for (int x = std::max(0, -dx); x < std::min(C, C - dx); ++x) sum += std::fabs(pa[x] - pb[x + dx]);
            }
            best = std::min(best, sum / static_cast<float>((R - std::abs(dy)) * (C - std::abs(dx))));
        }
    return best;
}

ShotReport ShotWatch::observe(const std::uint8_t* rgba, int width, int height) {
    makeShotThumbnail(rgba, width, height, latest);
    ShotReport report;
    // A dark or flat frame between two pictures decides nothing: the next
    // picture is measured against the one before it.
    if (latest.spread < kFlatSpread) return report;
    if (hasReference) {
        report.distance = shotDistance(latest, reference);
        report.newShot = report.distance > kCutDistance;
    }
    std::swap(reference, latest);
    hasReference = true;
    return report;
}

}  // namespace fx
