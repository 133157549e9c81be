#include "fx/face/capture_size.h"

#include <algorithm>
#include <cmath>

namespace fx {

namespace {

// Odd sides round down, so 135 becomes 134.
int evenAtLeast32(long long side) {
    const long long even = side - (side % 2);
    return static_cast<int>(even < 32 ? 32 : even);
}

}  // namespace

float pictureAspect(int width, int height) {
    if (width > 0 && height > 0) return static_cast<float>(width) / static_cast<float>(height);
    return 1.7777778f;
}

CaptureSize captureSize(int detectSize, float aspect) {
    const int m = std::clamp(detectSize, 64, 1024);
    const int longSide = m - m % 2;
    // In 64 bits: a picture a pixel wide and millions tall must not overflow.
    const long long across = std::llround(static_cast<double>(static_cast<float>(m) / aspect));
    CaptureSize size;
    // A wide or square picture takes the long side as its width: 640 at 16/9 gives across = 360,
    // so 640x360; at 9/16 across is 1138 and the sides swap.
    if (across <= m) {
        size.width = longSide;
        size.height = evenAtLeast32(across);
    } else {
        size.height = longSide;
        size.width = evenAtLeast32(std::llround(static_cast<double>(static_cast<float>(m) * aspect)));
    }
    return size;
}

int captureTaps(int pictureSide, int captureSide) {
    if (pictureSide <= 0 || captureSide <= 0) return 1;
    const double footprint = static_cast<double>(pictureSide) / static_cast<double>(captureSide);
    // A footprint of exactly 2n picture pixels takes n samples, not n + 1.
    const double taps = std::ceil(footprint / 2.0 - 1e-6);
    return static_cast<int>(std::clamp(taps, 1.0, static_cast<double>(kMaxCaptureTaps)));
}

float captureInterval(float detectRate) { return detectRate > 1.0f ? 1.0f / detectRate : 1.0f; }

}  // namespace fx
