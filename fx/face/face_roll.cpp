#include "fx/face/face_roll.h"

#include <algorithm>
#include <cmath>

namespace fx {

bool faceRoll(const float* lm, float aspect, float& angle) {
    const float ex = (lm[2] - lm[0]) * aspect, ey = lm[3] - lm[1];
    if (!(std::fabs(ex) + std::fabs(ey) > 0.0001f)) return false;
    angle = std::atan2(ey, ex);
    const float mx = (lm[0] + lm[2]) * 0.5f, my = (lm[1] + lm[3]) * 0.5f;
    const float toMouth = std::hypot((lm[6] - mx) * aspect, lm[7] - my);
    const float spacing = std::hypot(ex, ey) / std::max(toMouth, 1e-6f);
    const float profile = std::clamp((kProfileFrom - spacing) / (kProfileFrom - kProfile), 0.0f, 1.0f);
    if (profile <= 0.0f) return true;
    // The ear seen from the eyes' middle, pointed the eye line's way: it lies
    // behind the eyes on whichever side the head turned away from.
    float rx = (lm[8] - mx) * aspect, ry = lm[9] - my;
    if (rx * ex + ry * ey < 0.0f) {
        rx = -rx;
        ry = -ry;
    }
    if (!(std::fabs(rx) + std::fabs(ry) > 0.0001f)) return true;
    angle += profile * std::remainder(std::atan2(ry, rx) - angle, 6.2831853f);
    angle = std::remainder(angle, 6.2831853f);
    return true;
}

}  // namespace fx
