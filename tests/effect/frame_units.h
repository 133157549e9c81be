// The layouts, particles and items of a frame driven directly, each through
// its own interface, over the settings that an effect's panel gives: a test
// sets parameters on the effect and the frame's clocks here.
#pragma once

#include <vector>

#include "effect/frame_settings.h"
#include "effect/moravelle.h"
#include "effect/particles.h"
#include "effect/ring_layout.h"
#include "effect/shape_batch.h"
#include "effect/shape_items.h"
#include "fx/face/face_track.h"
#include "tests/effect/test_items.h"

class FrameUnits {
public:
    explicit FrameUnits(Moravelle& effect) : m(effect) {}

    void set(int handle, float value) { m.setFloatParameter(static_cast<std::uint32_t>(handle), value); }
    // The panel's parameters with this frame's clocks.
    moravelle::FrameSettings settings() const {
        moravelle::FrameSettings s = m.frameSettings();
        s.motionTime = time;
        s.beatEnvelope = envelope;
        s.burstDue = burst;
        return s;
    }
    double& motionTime() { return time; }
    float& beatEnvelope() { return envelope; }
    bool& burstDue() { return burst; }

    std::vector<Item> items() const { return itemsOf(shapes.vertices); }
    moravelle::ShapeBatch& batch() { return shapes; }
    void clear() { shapes.clear(); }

    void layoutFace(int k, const fx::FaceTrack& face, float W, float H) {
        moravelle::layoutFace(settings(), k, face, W, H, shapes);
    }
    void updateParticles(float dt, const std::vector<fx::FaceTrack>& faces, float W, float H) {
        flock.update(settings(), dt, faces, W, H, shapes);
    }
    std::vector<moravelle::Particle>& particles() { return flock.list; }
    float& floatUpCredit() { return flock.floatUpCredit; }

    void emitItem(float x, float y, float size, float angle, int shape, bool back, int face, float seed,
                  const float rgb[3], float alpha) {
        moravelle::emitItem(shapes, settings(), x, y, size, angle, shape, back, face, seed, rgb, alpha);
    }
    void pickColour(int k, float seed, float rgb[3]) const { moravelle::pickColour(settings(), k, seed, rgb); }
    int resolveShape(int k) const { return moravelle::resolveShape(settings(), k); }

private:
    Moravelle& m;
    double time = 0.0;
    float envelope = 0.0f;
    bool burst = false;
    moravelle::ShapeBatch shapes;
    moravelle::Particles flock{Moravelle::kMaxFaces};
};
