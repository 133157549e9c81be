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

// Converts, evens out colour, level and noise (capture_balance.h), detects
// under the process-wide detector lock and reads the answer. Then, under the
// same lock: with `second`, a second pass on the capture mirrored where the
// first sees small or doubtful faces (second_look.h); with `upright`, the
// faces' landmarks are read again with their eyes level. `ms` gets the time
// spent waiting for the lock and detecting.
void detectFaces(const std::uint8_t* picture, int width, int height, std::vector<std::uint8_t>& bgr,
                 unsigned char* resultBuffer, std::vector<FaceDetection>& detections, float& ms, DetectorCall detector,
                 AnswerLayout layout = AnswerLayout::Int16, UprightLandmarks* upright = nullptr,
                 SecondLook* second = nullptr);

}  // namespace fx
