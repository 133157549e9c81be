// Turns the detections of each pass into steady face tracks: prediction,
// matching, smoothing, head pose, fades and removal, once a frame.
#pragma once

#include <vector>

#include "fx/face/face_track.h"

namespace fx {

// A track as the filter keeps it: the record the effect is shown, and the
// filter's own state beside it, which nobody else reads.
struct FilteredTrack : FaceTrack {
    // The filter's estimate of the box is the drawn one plus `glide`: each
    // detection's correction is shown a little every frame until the next
    // detection is due, not in one jump.
    float glide[4] = {};      // cx, cy, w, h still to be shown
    float glideLeft = 0;      // seconds over which the rest of `glide` is shown
    float sinceMeasured = 0;  // seconds since the capture of the latest matched detection
    float rollRate = 0;       // turn of the landmarks, radians a second, counter-clockwise
    float rollError = 0;      // the roll's error at the latest detection, radians
};

// Working lists of the matching, kept between frames so that a steady frame
// allocates nothing, and the cadence of the detections.
struct TrackMatchScratch {
    struct Pair {
        float score;
        int track;
        int detection;
    };
    std::vector<Pair> pairs;
    std::vector<char> trackTaken;
    std::vector<char> detectionTaken;
    // Unmatched confident detections, largest first, that may start tracks.
    std::vector<int> newcomers;
    // Seconds since the latest results (below 0: none yet), and the usual
    // time between results, over which each correction is shown.
    float sinceResults = -1.0f;
    float resultInterval = 0.05f;
};

// Moves every track on by `dt` seconds. When `newResults` is set, the
// `count` detections are matched to the tracks, correct the matched ones and
// start new tracks; an empty list then ages every track as unseen.
// `resultAge` is how long ago the detected picture was captured (0 when it
// was captured in this frame). `aspect` is the picture's width over its
// height. `newShot` says that the latest picture began another shot (it may
// come a frame or two before that picture's detections): every track then
// leaves, and the detections that follow start tracks of their own.
void updateTracks(std::vector<FilteredTrack>& tracks, TrackMatchScratch& scratch, float dt,
                  const FaceTrackerSettings& settings, bool newResults, const FaceDetection* detections, int count,
                  float aspect, float resultAge = 0.0f, bool newShot = false);

}  // namespace fx
