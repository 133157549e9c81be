// The capture evened out before detection: stage light tints a picture and
// a dark room leaves it dim and noisy, while the detector was trained on
// daylight. A grey-world balance takes out the tint, a gain brings a dim
// picture up to a normal level, and a small blur takes the sensor noise down
// where the picture was dark (there the noise, not the faces' detail, fills
// the finest scale).
#pragma once

#include <cstdint>

namespace fx {

struct CaptureBalance {
    float gain[3] = {1, 1, 1};  // blue, green, red
    bool denoise = false;
};

// What to do to a `width` x `height` BGR picture: gains from its channel
// means, and a blur when its noise is large against its level.
CaptureBalance measureBalance(const std::uint8_t* bgr, int width, int height);

// Applies `balance` to the `width` x `height` BGR picture in place, without
// allocating (pictures over 1024 pixels wide are not blurred).
void applyBalance(const CaptureBalance& balance, std::uint8_t* bgr, int width, int height);

}  // namespace fx
