#include "effect/shape_items.h"

#include <algorithm>
#include <cmath>

#include "effect/motion_clock.h"
#include "effect/palette.h"
#include "effect/sin_hash.h"

namespace moravelle {

namespace {

constexpr int kShapeLoveMix = 7;
constexpr int kShapeCustomImage = 9;
constexpr int kColorsCustom = 8;

// "Party Mix": heart, star, music note, sparkle, flower.
constexpr int kPartyMix[5] = {kHeart, kStar, kNote, kSparkle, kFlower};

// One channel of the rainbow hue wheel at saturation 0.65, full value.
float rainbowChannel(float primed) {
    if (primed >= 1.0f) return 1.0f;
    if (primed > 0.0f) return 0.35f + 0.65f * primed;
    return 0.35f;
}

}  // namespace

int resolveShape(const FrameSettings& s, int k) {
    const int shape = s.shape;
    if (shape <= kButterfly) return shape;
    // No picture yet (or a failed one): hearts instead of empty quads.
    if (shape == kShapeCustomImage) return s.pictureShown ? kPicture : kHeart;
    if (shape == kShapeLoveMix) return k % 3 == 2 ? kSparkle : kHeart;
    return kPartyMix[k % 5];
}

void pickColour(const FrameSettings& s, int k, float seed, float rgb[3]) {
    const int p = s.colors;
    if (p >= kColorsCustom) {
        for (int c = 0; c < 3; ++c) {
            const float v = s.customColor[c];
            // Every other item a quarter of the way to white.
            rgb[c] = k % 2 == 1 ? v + (1.0f - v) * 0.25f : v;
        }
        return;
    }
    const PaletteRow& row = kPalette[p < 1 ? 0 : p];
    if (row.rainbow) {
        // Turns once every 12.5 s, each item offset by its seed.
        float x = cycleFraction(s.motionTime, 0.08, 0.0) + 0.618f * seed;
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

float quadExtent(float glow) { return glow < 1.0f ? 1.0f + 0.9f * glow : 1.9f; }

void emitItem(ShapeBatch& batch, const FrameSettings& s, float x, float y, float size, float angle, int shape,
              bool back, int face, float seed, const float rgb[3], float alpha) {
    if (size < 0.5f || alpha <= 0.002f) return;
    const float ext = quadExtent(s.glow);
    const float r = size * ext;
    const float sn = std::sin(angle), c = std::cos(angle);
    static constexpr float kLocal[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    float corner[4][2];
    for (int i = 0; i < 4; ++i) {
        const float lx = kLocal[i][0], ly = kLocal[i][1];
        corner[i][0] = x + r * (c * lx - sn * ly);
        corner[i][1] = y + r * (sn * lx + c * ly);
    }
    const float attrA[4] = {static_cast<float>(shape), back ? 1.0f : 0.0f, static_cast<float>(face), seed};
    const float attrB[4] = {rgb[0], rgb[1], rgb[2], alpha * s.opacity * s.mix};
    batch.pushQuad(corner[0], corner[1], corner[2], corner[3], -ext, -ext, ext, ext, attrA, attrB);
    if (shape == kPicture) batch.pictureScale = std::max(batch.pictureScale, size);
}

}  // namespace moravelle
