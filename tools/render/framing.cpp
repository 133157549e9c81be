#include "tools/render/framing.h"

#include <algorithm>
#include <cmath>

namespace qrender {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kShortestCycle = 4.0, kLongestCycle = 12.0;  // seconds
constexpr double kLean = 0.35;                                // of the room above the view, at the deepest zoom
}  // namespace

ViewRect coverRect(int inputWidth, int inputHeight, int outputWidth, int outputHeight) {
    const double in = static_cast<double>(inputWidth) / inputHeight;
    const double out = static_cast<double>(outputWidth) / outputHeight;
    if (in > out) {
        const double w = out / in;
        return {0.5 - w / 2, 0.0, 0.5 + w / 2, 1.0};
    }
    const double h = in / out;
    return {0.0, 0.5 - h / 2, 1.0, 0.5 + h / 2};
}

ViewRect panZoomRect(int inputWidth, int inputHeight, int outputWidth, int outputHeight, double zoom, double phase) {
    const ViewRect base = coverRect(inputWidth, inputHeight, outputWidth, outputHeight);
    const double turn = 2 * kPi * (phase - std::floor(phase));
    const double depth = (1 - std::cos(turn)) / 2;  // 0 at both ends, 1 half-way
    const double z = 1 + (std::max(zoom, 1.0) - 1) * depth;
    const double bw = base.x1 - base.x0, bh = base.y1 - base.y0;
    const double w = bw / z, h = bh / z;
    const double roomX = (bw - w) / 2, roomY = (bh - h) / 2;
    const double cx = (base.x0 + base.x1) / 2 + roomX * std::sin(turn);
    const double cy = (base.y0 + base.y1) / 2 - roomY * kLean;
    return {cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
}

double panZoomPeriod(double clipSeconds) { return std::clamp(clipSeconds, kShortestCycle, kLongestCycle); }

}  // namespace qrender
