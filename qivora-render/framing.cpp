/*
 * Works out which part of the input picture the output shows, in fractions of the picture with y
 * down; values outside 0..1 fall on bars. fitRect chooses a still view from the cover, the contain
 * or the room around faces, while panZoomWithin moves a smaller window inside a base view through
 * one cycle. Nothing is kept between calls, and sizes must be above zero because they are divided
 * by.
 */
#include "qivora-render/framing.h"

#include <algorithm>
#include <cmath>

namespace qrender {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kShortestCycle = 4.0, kLongestCycle = 12.0;  // seconds
constexpr double kLean = 0.35;                                // of the room above the view, at the deepest zoom
// Room around a face for its shapes, in face sizes: a halo or crown above the
// head, the ring's ends at the sides.
constexpr double kRoomAbove = 1.1, kRoomSide = 0.45, kRoomBelow = 0.15;
}  // namespace

// A 4000x3000 picture in a square output has in = 1.33 and out = 1, so w = 0.75 and the view runs
// from 0.125 to 0.875 across.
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

// The same picture in a square gives h = 1.33: the view runs from -0.17 to 1.17 down, with bars
// above and below.
ViewRect containRect(int inputWidth, int inputHeight, int outputWidth, int outputHeight) {
    const double in = static_cast<double>(inputWidth) / inputHeight;
    const double out = static_cast<double>(outputWidth) / outputHeight;
    if (in > out) {
        const double h = in / out;
        return {0.0, 0.5 - h / 2, 1.0, 0.5 + h / 2};
    }
    const double w = out / in;
    return {0.5 - w / 2, 0.0, 0.5 + w / 2, 1.0};
}

// Starts inside out, low edges at 1 and high edges at 0, so that the faces set the bounds. An
// empty list would leave it so; fitRect returns before that.
ViewRect faceRoom(const std::vector<ViewRect>& faces) {
    ViewRect room{1, 1, 0, 0};
    for (const ViewRect& f : faces) {
        const double w = f.x1 - f.x0, h = f.y1 - f.y0;
        room.x0 = std::min(room.x0, f.x0 - kRoomSide * w);
        room.x1 = std::max(room.x1, f.x1 + kRoomSide * w);
        room.y0 = std::min(room.y0, f.y0 - kRoomAbove * h);
        room.y1 = std::max(room.y1, f.y1 + kRoomBelow * h);
    }
    return {std::max(0.0, room.x0), std::max(0.0, room.y0), std::min(1.0, room.x1), std::min(1.0, room.y1)};
}

namespace {

// A window of size `size` centred as near `want` as it may be: inside 0..1 when
// it is smaller, over all of 0..1 when it is larger.
double placeWindow(double want, double size) {
    // Size 0.5 lets the centre move from 0.25 to 0.75; so does size 1.5, whose window then covers
    // 0..1 throughout.
    const double lo = size <= 1 ? size / 2 : 1 - size / 2, hi = size <= 1 ? 1 - size / 2 : size / 2;
    return std::clamp(want, lo, hi);
}

}  // namespace

ViewRect fitRect(Fit fit, int inputWidth, int inputHeight, int outputWidth, int outputHeight,
                 const std::vector<ViewRect>& faces) {
    if (fit == Fit::Pad) return containRect(inputWidth, inputHeight, outputWidth, outputHeight);
    const ViewRect cover = coverRect(inputWidth, inputHeight, outputWidth, outputHeight);
    if (fit == Fit::Crop || faces.empty()) return cover;
    const ViewRect room = faceRoom(faces);
    const double bw = cover.x1 - cover.x0, bh = cover.y1 - cover.y0;
    // One factor for both sides keeps the output's shape: a cover 0.5 wide with a room 0.6 wide
    // grows by 1.2, and its full height becomes 1.2, which shows bars.
    const double grow = std::max({1.0, (room.x1 - room.x0) / bw, (room.y1 - room.y0) / bh});
    const double w = bw * grow, h = bh * grow;
    const double cx = placeWindow((room.x0 + room.x1) / 2, w), cy = placeWindow((room.y0 + room.y1) / 2, h);
    return {cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
}

ViewRect panZoomWithin(const ViewRect& base, const ViewRect* keep, double zoom, double phase) {
    const double turn = 2 * kPi * (phase - std::floor(phase));
    const double depth = (1 - std::cos(turn)) / 2;  // 0 at both ends, 1 half-way
    const double bw = base.x1 - base.x0, bh = base.y1 - base.y0;
    double deepest = std::max(zoom, 1.0);
    // Limits the zoom so that `keep` still fits: a base 0.8 wide and a `keep` 0.5 wide allow at
    // most 1.6.
    if (keep) deepest = std::clamp(std::min(bw / (keep->x1 - keep->x0), bh / (keep->y1 - keep->y0)), 1.0, deepest);
    const double z = 1 + (deepest - 1) * depth;
    const double w = bw / z, h = bh / z;
    const double roomX = (bw - w) / 2, roomY = (bh - h) / 2;
    // The room is 0 at both ends of the cycle, so it closes without a jump; at phase 0.25 the
    // window touches the base's right edge.
    double cx = (base.x0 + base.x1) / 2 + roomX * std::sin(turn);
    double cy = (base.y0 + base.y1) / 2 - roomY * kLean;
    // The clamp to the base comes last, so staying inside it wins. `keep` must fit in the base, or
    // the inner clamp's bounds would cross.
    if (keep) {
        // Both ranges hold the window's centre: inside the base, around `keep`.
        cx = std::clamp(std::clamp(cx, keep->x1 - w / 2, keep->x0 + w / 2), base.x0 + w / 2, base.x1 - w / 2);
        cy = std::clamp(std::clamp(cy, keep->y1 - h / 2, keep->y0 + h / 2), base.y0 + h / 2, base.y1 - h / 2);
    }
    return {cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
}

ViewRect panZoomRect(int inputWidth, int inputHeight, int outputWidth, int outputHeight, double zoom, double phase) {
    return panZoomWithin(coverRect(inputWidth, inputHeight, outputWidth, outputHeight), nullptr, zoom, phase);
}

double panZoomPeriod(double clipSeconds) { return std::clamp(clipSeconds, kShortestCycle, kLongestCycle); }

}  // namespace qrender
