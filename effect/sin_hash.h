// The effect's one hash of a float: every "random" but repeatable property of
// an item (size jitter, palette blend, sparkle places, particle spread) comes
// from it, so a frame is a pure function of time, faces and parameters.
#pragma once

#include <cmath>

namespace moravelle {

constexpr float kTwoPi = 6.28318530718f;

// fract(sin(x * 127.1 + 311.7) * 43758.547) in single precision: 0 <= result < 1.
inline float sinHash(float x) {
    const float y = std::sin(x * 127.1f + 311.7f) * 43758.547f;
    const float f = y - std::floor(y);
    // y - floor(y) can round up to 1.0 for tiny negative y.
    return f < 1.0f ? f : 0.0f;
}

}  // namespace moravelle
