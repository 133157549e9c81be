// What every item gets before it is drawn: its shape code, its colour from the
// chosen palette, and its quad of six vertices in the frame's vertex list.
#include <algorithm>
#include <cmath>

#include "effect/moravelle.h"
#include "effect/motion_clock.h"
#include "effect/palette.h"
#include "effect/sin_hash.h"

using moravelle::sinHash;

namespace {

constexpr int kShapeLoveMix = 7;
constexpr int kShapeCustomImage = 9;
constexpr int kColorsCustom = 8;

// "Party Mix": heart, star, music note, sparkle, flower.
constexpr int kPartyMix[5] = {moravelle::kHeart, moravelle::kStar, moravelle::kNote, moravelle::kSparkle,
                              moravelle::kFlower};

// One channel of the rainbow hue wheel at saturation 0.65, full value.
float rainbowChannel(float primed) {
    if (primed >= 1.0f) return 1.0f;
    if (primed > 0.0f) return 0.35f + 0.65f * primed;
    return 0.35f;
}

}  // namespace

int Moravelle::resolveShape(int k) const {
    const int s = option(pShape);
    if (s <= moravelle::kButterfly) return s;
    // No picture yet (or a failed one): hearts instead of empty quads.
    if (s == kShapeCustomImage) return userPicture.shown() ? moravelle::kPicture : moravelle::kHeart;
    if (s == kShapeLoveMix) return k % 3 == 2 ? moravelle::kSparkle : moravelle::kHeart;
    return kPartyMix[k % 5];
}

void Moravelle::pickColour(int k, float seed, float rgb[3]) const {
    const int p = option(pColors);
    if (p >= kColorsCustom) {
        for (int c = 0; c < 3; ++c) {
            const float v = value(pCustomColor + c);
            // Every other item a quarter of the way to white.
            rgb[c] = k % 2 == 1 ? v + (1.0f - v) * 0.25f : v;
        }
        return;
    }
    const moravelle::PaletteRow& row = moravelle::kPalette[p < 1 ? 0 : p];
    if (row.rainbow) {
        // Turns once every 12.5 s, each item offset by its seed.
        float x = moravelle::cycleFraction(motionTime, 0.08, 0.0) + 0.618f * seed;
        x -= std::floor(x);
        const float f = 6.0f * x;
        rgb[0] = rainbowChannel(std::fabs(f - 3.0f) - 1.0f);
        rgb[1] = rainbowChannel(2.0f - std::fabs(f - 2.0f));
        rgb[2] = rainbowChannel(2.0f - std::fabs(f - 4.0f));
        return;
    }
    const float h = sinHash(3.3f * seed);
    for (int c = 0; c < 3; ++c) rgb[c] = row.a[c] + (row.b[c] - row.a[c]) * h;
}

float Moravelle::quadExtent() const {
    const float glow = value(pGlow);
    return glow < 1.0f ? 1.0f + 0.9f * glow : 1.9f;
}

void Moravelle::emitItem(float x, float y, float size, float angle, int shape, bool back, int face, float seed,
                         const float rgb[3], float alpha) {
    if (size < 0.5f || alpha <= 0.002f) return;
    const float ext = quadExtent();
    const float r = size * ext;
    const float s = std::sin(angle), c = std::cos(angle);
    static constexpr float kLocal[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    float corner[4][2];
    for (int i = 0; i < 4; ++i) {
        const float lx = kLocal[i][0], ly = kLocal[i][1];
        corner[i][0] = x + r * (c * lx - s * ly);
        corner[i][1] = y + r * (s * lx + c * ly);
    }
    const float attrA[4] = {static_cast<float>(shape), back ? 1.0f : 0.0f, static_cast<float>(face), seed};
    const float attrB[4] = {rgb[0], rgb[1], rgb[2], alpha * value(pOpacity) * value(pMix)};
    shapeBatch.pushQuad(corner[0], corner[1], corner[2], corner[3], -ext, -ext, ext, ext, attrA, attrB);
}
