// Turns the detections of each pass into steady face tracks: prediction,
// matching, smoothing, head pose, fades and removal, once a frame.
#pragma once

#include <vector>

#include "fx/face/face_track.h"

namespace fx {

// Working lists of the matching, kept between frames so that a steady frame
// allocates nothing.
struct TrackMatchScratch {
    struct Pair {
        float score;
        int track;
        int detection;
    };
    std::vector<Pair> pairs;
    std::vector<char> trackTaken;
    std::vector<char> detectionTaken;
};

// Moves every track on by `dt` seconds. When `newResults` is set, the
// `count` detections are matched to the tracks, pull the matched ones and
// start new tracks; an empty list then ages every track as unseen. `aspect`
// is the picture's width over its height.
void updateTracks(std::vector<FaceTrack>& tracks, TrackMatchScratch& scratch, float dt,
                  const FaceTrackerSettings& settings, bool newResults, const FaceDetection* detections, int count,
                  float aspect);

}  // namespace fx
