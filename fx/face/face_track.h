#pragma once
// Plain records shared by the face tracker and the effect that follows it.
// Coordinates are fractions of the input picture, origin bottom left, y up.

#include <cstdint>

namespace fx {

// Filled by the effect every frame and passed to FaceTracker::update.
struct FaceTrackerSettings {
    std::int32_t detectSize = 480;  // long side of the capture in pixels (64..1024)
    float minConfidence = 0.6f;     // needed to start a track
    float smoothing = 0.5f;         // 0..1
    float detectRate = 20.0f;       // most captures per second
    std::int32_t maxFaces = 16;     // most tracks when a new one would start
};

// One face of one detection pass.
struct FaceDetection {
    float x0, y0, x1, y1;  // box: left, bottom, right, top
    float confidence;      // 0..1
    float landmarks[10];   // eye with the smaller x, other eye, nose tip, mouth, ear: (x, y) pairs
};

// One smoothed face track.
struct FaceTrack {
    float cx = 0, cy = 0;  // centre
    float w = 0, h = 0;    // size as fractions of picture width and height
    float vx = 0, vy = 0;  // centre velocity per second
    float sinceSeen = 0;   // seconds since the last matched detection
    float visibility = 0;  // 0..1 fade
    float landmarks[10] = {};
    float roll = 0;          // radians, counter-clockwise positive, aspect-corrected
    float yaw = 0;           // -1..1, nose right of the eyes' midpoint in half eye distances
    std::int32_t hits = 0;   // detections absorbed, counting the first
    bool confirmed = false;  // set once hits exceeds 1, never cleared

    bool leaving = false;  // let go at a cut: fades out quickly, never matched again
    // Given when the track starts and never reused by its tracker, so that
    // what follows a face stays with it when other tracks come and go; 0 for
    // a face that is no track (a manual or kept position).
    std::uint32_t id = 0;
};

}  // namespace fx
