// "Float Up" and "Beat Burst": one list of particles for all faces. Each
// remembers the face it was born at and is drawn relative to that face's
// current emitter point, so trails and bursts follow the heads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "effect/frame_settings.h"
#include "effect/shape_batch.h"
#include "fx/face/face_track.h"

namespace moravelle {

// One particle, drawn relative to the face it was born at: the face's track,
// found by its id wherever it is in the list, or, for a face that is no
// track, the face at its place.
struct Particle {
    float x, y;    // offset in pixels from the face's emitter point
    float vx, vy;  // pixels per second, y up
    float age, life;
    float size;           // half width in pixels before grow-in and beat pulse
    float spin;           // radians per second
    float seed;           // an integer 0..996
    std::int32_t face;    // place in the face list: at birth, then where its track was last found
    std::uint32_t track;  // id of the face's track; 0 when the face is no track
    // Where its face's emitter point and visibility were last seen, and
    // how long its track has been gone: it then fades out where it is.
    float anchorX, anchorY, faceVisibility;
    float gone;
};

class Particles {
public:
    // Seconds in which the particles of a track that is gone fade out.
    static constexpr float kGoneFadeSeconds = 0.5f;
    static constexpr std::size_t kMaxParticles = 400;

    // Storage for a busy frame, so that steady frames allocate nothing.
    explicit Particles(std::size_t maxFaces);

    // One frame of `dt` seconds over the first `maxFaces` faces of a W x H
    // frame: spawns, moves, retires, and emits every particle shown into
    // `batch`. Other layouts clear the list.
    void update(const FrameSettings& s, float dt, const std::vector<fx::FaceTrack>& faces, float W, float H,
                ShapeBatch& batch);
    // A new particle at face number `face` (w, h its box in frame fractions);
    // a burst's flies out, a "Float Up" one rises.
    void spawn(const FrameSettings& s, int face, float w, float h, float W, float H, bool burst);

    std::vector<Particle> list;  // oldest first
    float floatUpCredit = 0.0f;  // "Float Up" spawn rounds owed

private:
    std::size_t maxFaces;
    // The particles' seeds: the instance's own sequence, the same on every
    // platform and in every run, and no state shared with the host.
    std::minstd_rand random;
};

}  // namespace moravelle
