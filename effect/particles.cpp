// "Float Up" and "Beat Burst": one list of particles for all faces. Each
// remembers the face it was born at and is drawn relative to that face's
// current emitter point, so trails and bursts follow the heads.
#include <algorithm>
#include <cmath>

#include "effect/moravelle.h"
#include "effect/motion_clock.h"
#include "effect/sin_hash.h"

using moravelle::kTwoPi;
using moravelle::sinHash;
using moravelle::turnOf;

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
int faceOf(const Moravelle::Particle& p, const std::vector<fx::FaceTrack>& faces, int nF) {
    if (p.track == 0) return std::min(p.face, nF - 1);
    for (int i = 0; i < nF; ++i)
        if (faces[static_cast<std::size_t>(i)].id == p.track) return i;
    return -1;
}

}  // namespace

void Moravelle::spawnParticle(int b, float w, float h, float W, float H, bool burst) {
    const float S = faceScale(w, h, W, H);
    const float m = static_cast<float>(particleRandom() % 997);
    Particle p{};
    p.seed = m;
    p.size = value(pSize) * S * 0.12f * (0.7f + 0.6f * sinHash(m));
    p.spin = (sinHash(1.3f * m) - 0.5f) * 1.2f;
    if (burst) {
        const float theta = kTwoPi * sinHash(2.1f * m);
        const float speed = S * (1.0f + 1.5f * sinHash(3.7f * m));
        p.vx = speed * std::cos(theta);
        p.vy = speed * std::sin(theta);
        p.life = 1.4f + 0.6f * sinHash(5.0f * m);
    } else {
        // Born somewhere on a band across the top of the head.
        p.x = (sinHash(2.1f * m) - 0.5f) * 1.2f * S * value(pRingSize);
        p.vx = (sinHash(4.1f * m) - 0.5f) * 0.3f * S;
        p.vy = (0.6f + 0.6f * sinHash(3.7f * m)) * S * (std::fabs(value(pSpinSpeed)) + 0.5f);
        p.life = 2.0f + 1.5f * sinHash(5.0f * m);
    }
    p.age = 0.0f;
    p.face = b;
    p.faceVisibility = 1.0f;
    particles.push_back(p);
}

void Moravelle::updateParticles(float dt, const std::vector<fx::FaceTrack>& faceList, float W, float H) {
    const int layout = option(pLayout);
    if (layout != kLayoutFloatUp && layout != kLayoutBurst) {
        particles.clear();
        return;
    }
    const int nF = static_cast<int>(std::min<std::size_t>(faceList.size(), kMaxFaces));
    const float count = value(pCount);

    if (layout == kLayoutFloatUp) {
        floatUpCredit = std::min(floatUpCredit + 0.6f * count * dt, kMaxCredit);
        if (nF == 0) {
            floatUpCredit = 0.0f;
        } else {
            for (int round = 0; round < kMaxRounds && floatUpCredit >= 1.0f; ++round) {
                floatUpCredit -= 1.0f;
                for (int b = 0; b < nF; ++b) {
                    spawnParticle(b, faceList[b].w, faceList[b].h, W, H, false);
                    particles.back().track = faceList[b].id;
                }
            }
        }
    }
    if (layout == kLayoutBurst && burstDue && nF > 0) {
        const int perFace = static_cast<int>(count);
        for (int b = 0; b < nF; ++b)
            for (int i = 0; i < perFace; ++i) {
                spawnParticle(b, faceList[b].w, faceList[b].h, W, H, true);
                particles.back().track = faceList[b].id;
            }
    }

    // Burst particles slow down and drift upward (30 px/s^2 at 1080 lines);
    // "Float Up" particles keep their speed.
    const float decay = std::exp(-2.5f * dt);
    const float pull = 30.0f * dt * H / 1080.0f;
    for (Particle& p : particles) {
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
    particles.erase(std::remove_if(particles.begin(), particles.end(),
                                   [](const Particle& p) { return p.age >= p.life || p.gone >= kGoneFadeSeconds; }),
                    particles.end());
    if (particles.size() > kMaxParticles)
        particles.erase(particles.begin(),
                        particles.begin() + static_cast<std::ptrdiff_t>(particles.size() - kMaxParticles));

    const float pulse = 1.0f + 0.3f * beatEnvelope * value(pBeatPulse);
    const float wobble = value(pWobble), bob = value(pBob);
    const float wobTurn = turnOf(motionTime, 2.0), swayTurn = turnOf(motionTime, 1.3);
    for (const Particle& p : particles) {
        // A face that is no track and no face this frame: it keeps ageing, unseen.
        if (p.track == 0 && nF == 0) continue;
        const float u = p.age / p.life;
        const float envelope = (1.0f - u * u) * std::min(6.0f * u, 1.0f) * (1.0f - p.gone / kGoneFadeSeconds);
        float x = p.anchorX + p.x;
        const float y = p.anchorY + p.y;
        const int k = static_cast<int>(p.seed);
        float rgb[3];
        pickColour(k, p.seed, rgb);
        const int shape = resolveShape(k);
        const float angle = p.spin * p.age + 0.3f * wobble * std::sin(wobTurn + p.seed);
        const float grow = u < 0.25f ? 0.6f + 1.6f * u : 1.0f;
        const float size = p.size * grow * pulse;
        x += 0.6f * size * bob * std::sin(swayTurn + p.seed);
        emitItem(x, y, size, angle, shape, false, p.track == 0 ? std::min(p.face, nF - 1) : p.face, p.seed, rgb,
                 envelope * p.faceVisibility);
    }
}
