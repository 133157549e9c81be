#include "effect/ring_layout.h"

#include <algorithm>
#include <cmath>

#include "effect/motion_clock.h"
#include "effect/shape_items.h"
#include "effect/sin_hash.h"

namespace moravelle {

namespace {

int roundHalfAway(float v) { return static_cast<int>(std::lround(v)); }

// Offsets across (u) and up (v) the face, turned with its roll.
struct HeadFrame {
    float x0, y0, c, s;
    void place(float u, float v, float& x, float& y) const {
        x = x0 + u * c - v * s;
        y = y0 + u * s + v * c;
    }
};

}  // namespace

void layoutFace(const FrameSettings& s, int k, const fx::FaceTrack& face, float W, float H, ShapeBatch& batch) {
    const int layout = s.layout;
    const int n = std::clamp(roundHalfAway(s.count), 3, 24);
    if (layout == kLayoutFloatUp || layout == kLayoutBurst) return;

    const bool orbit = layout == kLayoutOrbit;
    const float hpx = face.h * H;
    const float S = std::max(0.78f * hpx, face.w * W);
    const float R = (orbit ? 1.05f : 0.72f) * S * s.ringSize;
    const float depth = (0.4f * s.tilt + (orbit ? 0.15f : 0.12f)) * R;
    const float lift = (0.35f * s.height + (orbit ? 0.05f : 0.5f)) * hpx;
    const float sz = 0.16f * S * s.size * (1.0f + 0.35f * s.beatEnvelope * s.beatPulse);
    const float phase = turnOf(s.motionTime, s.spinSpeed) + 0.9f * face.yaw;
    const float wobTurn = turnOf(s.motionTime, 1.7), bobTurn = turnOf(s.motionTime, 2.2);
    const float wobble = s.wobble, bobAmount = s.bob;
    const HeadFrame head{face.cx * W, face.cy * H, std::cos(face.roll), std::sin(face.roll)};

    for (int j = 0; j < n; ++j) {
        const float seed = static_cast<float>(31 * k + 7 * j) + 0.5f;
        float rgb[3];
        pickColour(s, j, seed, rgb);
        const int shape = resolveShape(s, j);
        const float sizeJ = sz * (0.75f + 0.5f * sinHash(seed));
        const float wob = 0.35f * wobble * std::sin(wobTurn + seed);
        const float bob = 0.35f * sz * bobAmount * std::sin(1.3f * seed + bobTurn);
        float u, v, size, alpha, angle;
        bool back = false;
        if (layout == kLayoutCrown) {
            const float t = static_cast<float>(j) / static_cast<float>(n - 1) - 0.5f;
            const float b = 2.5f * t;
            u = 1.3f * R * std::sin(b);
            v = 0.5f * R * std::cos(b) + 0.8f * lift + bob;
            size = sizeJ * (0.7f + 0.5f * (1.0f - 0.8f * std::fabs(t)));
            alpha = face.visibility;
            angle = face.roll + wob + 0.4f * b;
        } else {
            // The ring is seen from slightly above: its far half sits higher,
            // smaller and fainter, and hides behind the head.
            const float a = kTwoPi * static_cast<float>(j) / static_cast<float>(n) + phase;
            const float ca = std::cos(a);
            u = R * std::sin(a);
            v = lift - depth * ca + bob;
            size = sizeJ * (1.0f + 0.22f * ca);
            back = ca < 0.0f;
            alpha = back ? 0.85f * face.visibility : face.visibility;
            angle = face.roll + wob;
        }
        float x, y;
        head.place(u, v, x, y);
        emitItem(batch, s, x, y, size, angle, shape, back, k, seed, rgb, alpha);
    }

    const int sparkles = roundHalfAway(8.0f * s.extraSparkles);
    static constexpr float kSparkleColour[3] = {1.0f, 0.95f, 1.0f};
    for (int j = 0; j < sparkles; ++j) {
        const float F = static_cast<float>(13 * j + 100 + 7 * k);
        // Each sparkle lives through cycles of 0.91 to 1.67 s and jumps to a
        // new place at every cycle.
        // Counted in double; the hashes see the cycle number modulo 4096,
        // which keeps them exact (places repeat after an hour or more).
        const double T = static_cast<double>(0.5f * sinHash(F) + 0.6f) * s.motionTime + sinHash(2.0f * F);
        const double whole = std::floor(T);
        const float ph = static_cast<float>(T - whole);
        const float cycle = static_cast<float>(std::fmod(whole, 4096.0));
        const float theta = kTwoPi * sinHash(1.7f * cycle + F);
        const float rho = 0.7f + 0.6f * sinHash(3.0f * F + cycle);
        const float u = 1.2f * R * rho * std::sin(theta);
        const float v = lift + 2.2f * depth * rho * std::cos(theta);
        float x, y;
        head.place(u, v, x, y);
        emitItem(batch, s, x, y, 0.45f * sz * std::sin(3.14159f * ph), 0.0f, kSparkle, false, k, F, kSparkleColour,
                 0.9f * face.visibility);
    }
}

}  // namespace moravelle
