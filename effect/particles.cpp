#include "effect/particles.h"

#include <algorithm>
#include <cmath>

#include "effect/motion_clock.h"
#include "effect/shape_items.h"
#include "effect/sin_hash.h"

namespace moravelle {

namespace {

constexpr float kMaxCredit = 8.0f;
constexpr int kMaxRounds = 8;

float faceScale(float w, float h, float W, float H) { return std::max(0.78f * h * H, w * W); }

// Near the top of the head; particles ignore the face's roll.
void emitterOf(const fx::FaceTrack& face, float W, float H, float& x, float& y) {
    x = face.cx * W;
    y = face.cy * H + 0.45f * face.h * H;
}

// Where the particle's face is in this frame's list, or -1: its track by id,
// or, for a face that is no track, the face at its place (the last one when
// the list got shorter).
int faceOf(const Particle& p, const std::vector<fx::FaceTrack>& faces, int nF) {
    if (p.track == 0) return std::min(p.face, nF - 1);
    for (int i = 0; i < nF; ++i)
        if (faces[static_cast<std::size_t>(i)].id == p.track) return i;
    return -1;
}

}  // namespace

Particles::Particles(std::size_t faces) : maxFaces(faces) { list.reserve(kMaxParticles + faces * 24 + 8); }

void Particles::spawn(const FrameSettings& s, int b, float w, float h, float W, float H, bool burst) {
    const float S = faceScale(w, h, W, H);
    const float m = static_cast<float>(random() % 997);
    Particle p{};
    p.seed = m;
    p.size = s.size * S * 0.12f * (0.7f + 0.6f * sinHash(m));
    p.spin = (sinHash(1.3f * m) - 0.5f) * 1.2f;
    if (burst) {
        const float theta = kTwoPi * sinHash(2.1f * m);
        const float speed = S * (1.0f + 1.5f * sinHash(3.7f * m));
        p.vx = speed * std::cos(theta);
        p.vy = speed * std::sin(theta);
        p.life = 1.4f + 0.6f * sinHash(5.0f * m);
    } else {
        // Born somewhere on a band across the top of the head.
        p.x = (sinHash(2.1f * m) - 0.5f) * 1.2f * S * s.ringSize;
        p.vx = (sinHash(4.1f * m) - 0.5f) * 0.3f * S;
        p.vy = (0.6f + 0.6f * sinHash(3.7f * m)) * S * (std::fabs(s.spinSpeed) + 0.5f);
        p.life = 2.0f + 1.5f * sinHash(5.0f * m);
    }
    p.age = 0.0f;
    p.face = b;
    p.faceVisibility = 1.0f;
    list.push_back(p);
}

void Particles::update(const FrameSettings& s, float dt, const std::vector<fx::FaceTrack>& faceList, float W, float H,
                       ShapeBatch& batch) {
    const int layout = s.layout;
    if (layout != kLayoutFloatUp && layout != kLayoutBurst) {
        list.clear();
        return;
    }
    const int nF = static_cast<int>(std::min(faceList.size(), maxFaces));
    const float count = s.count;

    if (layout == kLayoutFloatUp) {
        floatUpCredit = std::min(floatUpCredit + 0.6f * count * dt, kMaxCredit);
        if (nF == 0) {
            floatUpCredit = 0.0f;
        } else {
            for (int round = 0; round < kMaxRounds && floatUpCredit >= 1.0f; ++round) {
                floatUpCredit -= 1.0f;
                for (int b = 0; b < nF; ++b) {
                    spawn(s, b, faceList[b].w, faceList[b].h, W, H, false);
                    list.back().track = faceList[b].id;
                }
            }
        }
    }
    if (layout == kLayoutBurst && s.burstDue && nF > 0) {
        const int perFace = static_cast<int>(count);
        for (int b = 0; b < nF; ++b)
            for (int i = 0; i < perFace; ++i) {
                spawn(s, b, faceList[b].w, faceList[b].h, W, H, true);
                list.back().track = faceList[b].id;
            }
    }

    // Burst particles slow down and drift upward (30 px/s^2 at 1080 lines);
    // "Float Up" particles keep their speed.
    const float decay = std::exp(-2.5f * dt);
    const float pull = 30.0f * dt * H / 1080.0f;
    for (Particle& p : list) {
        p.age += dt;
        p.x += p.vx * dt;
        p.y += p.vy * dt;
        if (layout == kLayoutBurst) {
            p.vx *= decay;
            p.vy = p.vy * decay + pull;
        }
        const int fi = faceOf(p, faceList, nF);
        if (fi >= 0) {
            const fx::FaceTrack& face = faceList[static_cast<std::size_t>(fi)];
            if (p.track != 0) p.face = fi;
            emitterOf(face, W, H, p.anchorX, p.anchorY);
            p.faceVisibility = face.visibility;
        } else if (p.track != 0) {
            p.gone += dt;  // its track is gone: it fades out where it is
        }
    }
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const Particle& p) { return p.age >= p.life || p.gone >= kGoneFadeSeconds; }),
               list.end());
    if (list.size() > kMaxParticles)
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - kMaxParticles));

    const float pulse = 1.0f + 0.3f * s.beatEnvelope * s.beatPulse;
    const float wobble = s.wobble, bob = s.bob;
    const float wobTurn = turnOf(s.motionTime, 2.0), swayTurn = turnOf(s.motionTime, 1.3);
    for (const Particle& p : list) {
        // A face that is no track and no face this frame: it keeps ageing, unseen.
        if (p.track == 0 && nF == 0) continue;
        const float u = p.age / p.life;
        const float envelope = (1.0f - u * u) * std::min(6.0f * u, 1.0f) * (1.0f - p.gone / kGoneFadeSeconds);
        float x = p.anchorX + p.x;
        const float y = p.anchorY + p.y;
        const int k = static_cast<int>(p.seed);
        float rgb[3];
        pickColour(s, k, p.seed, rgb);
        const int shape = resolveShape(s, k);
        const float angle = p.spin * p.age + 0.3f * wobble * std::sin(wobTurn + p.seed);
        const float grow = u < 0.25f ? 0.6f + 1.6f * u : 1.0f;
        const float size = p.size * grow * pulse;
        x += 0.6f * size * bob * std::sin(swayTurn + p.seed);
        emitItem(batch, s, x, y, size, angle, shape, false, p.track == 0 ? std::min(p.face, nF - 1) : p.face, p.seed,
                 rgb, envelope * p.faceVisibility);
    }
}

}  // namespace moravelle
