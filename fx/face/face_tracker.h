// Finds the faces in the input, a few times a second and without ever
// stalling the host's render thread, and keeps a steady, smoothed track of
// each: where it is, how big, how visible, its head roll and turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fx/draw_helper.h"
#include "fx/face/face_track.h"

namespace fx {

// Tracks reserved at init so that steady frames allocate nothing: up to 8
// faces held, as many leaving at a cut, and a few lost ones.
constexpr std::size_t kReservedTracks = 32;

class FaceTracker {
public:
    FaceTracker();
    ~FaceTracker();
    FaceTracker(const FaceTracker&) = delete;
    FaceTracker& operator=(const FaceTracker&) = delete;

    // With the context current. Builds the capture objects and, unless
    // QIVORA_FACE_SYNC asks otherwise, starts the worker thread. True when
    // already initialised; false, with everything undone, on any failure.
    bool init();
    // Stops and joins the worker, deletes the OpenGL objects and empties
    // `tracks`. Does nothing when not initialised.
    void shutdown();

    // Once a frame, with the context current: polls the read-back in flight,
    // starts a capture of `inputTexture` (0: none) when the pipeline is free,
    // collects new detections and moves the tracks on by `dt`. `width` and
    // `height` give the picture's aspect. May leave the capture's framebuffer,
    // viewport and program bound. Does nothing when not initialised.
    void update(DrawHelper& drawHelper, std::uint32_t inputTexture, float maxU, float maxV, int width, int height,
                float dt, const FaceTrackerSettings& settings);

    // Milliseconds of the latest pass (with any wait for another instance's)
    // and passes since init; 0 when not initialised.
    float lastDetectMs() const;
    int detectCount() const;
    // A captured picture waits for the worker or is being detected. Lets a
    // test or tool wait for the worker between frames; false when not
    // initialised or synchronous.
    bool detecting() const;
    // New shots seen in the captures since init, and the latest pass's
    // distance to the picture before it (ShotWatch), for tools and tuning.
    int shotCuts() const;
    float lastShotDistance() const;

    // The tracked faces in order of creation; read after update.
    std::vector<FaceTrack> tracks;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    // The id of the newest track; kept across shutdown and init, so that an
    // id never comes back while anything may still remember it.
    std::uint32_t lastTrackId = 0;
};

}  // namespace fx
