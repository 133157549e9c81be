// One detection pass: a captured RGBA picture in, face records out. The
// detector's call and its answer's layout are in detector_answer.h.
#pragma once

#include <cstdint>
#include <vector>

#include "fx/face/detector_answer.h"
#include "fx/face/face_track.h"

namespace fx {

class UprightLandmarks;
class SecondLook;

// How much a face's box grows per radian of roll (face_roll.h):
// the detector's box for a turned head is smaller than for the same head
// upright, by about a fifth of the turn in radians (0.92 of it at 20
// degrees, in the annotated photos turned by 10 to 40 degrees either way).
// Up to kMostRollSized, the turns those photos span.
constexpr float kGrowthPerRadian = 0.2f;
constexpr float kMostRollSized = 1.05f;  // 60 degrees

// Converts, evens out colour, level and noise (capture_balance.h), detects
// under the process-wide detector lock and reads the answer. Then, under the
// same lock: with `second`, a second pass on the capture mirrored where the
// first sees small or doubtful faces (second_look.h); with `upright`, the
// faces' landmarks are read again with their eyes level. Last, each box is
// grown for its face's roll (sizeForRoll). `ms` gets the time spent waiting
// for the lock and detecting.
void detectFaces(const std::uint8_t* picture, int width, int height, std::vector<std::uint8_t>& bgr,
                 unsigned char* resultBuffer, std::vector<FaceDetection>& detections, float& ms, DetectorCall detector,
                 AnswerLayout layout = AnswerLayout::Int16, UprightLandmarks* upright = nullptr,
                 SecondLook* second = nullptr);

// Grows each box about its middle by kGrowthPerRadian per radian of its
// face's roll (faceRoll) in a `width` x `height` picture, so that a face
// keeps the size it has upright as the head rolls. A face whose eyes fall
// in one point keeps its box.
void sizeForRoll(std::vector<FaceDetection>& detections, int width, int height);

}  // namespace fx
