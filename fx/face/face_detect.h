// One detection pass: a captured RGBA picture in, face records out.
#pragma once

#include <cstdint>
#include <vector>

#include "fx/face/face_track.h"

namespace fx {

// The detector's call: faces of a BGR picture written into `resultBuffer`
// (an int32 count, then 16 int16 a face); answers the buffer or null.
using DetectorCall = int* (*)(unsigned char* resultBuffer, unsigned char* bgr, int width, int height, int step);

// How the detector writes its faces: 16 int16 a face in whole pixels
// (facedetect_cnn, confidence in percent), or 16 floats a face in pixels
// (facedetect_cnn_float, confidence 0..1), the fields in the same order.
enum class AnswerLayout { Int16, Float };

// Bytes the detector's result buffer must have.
constexpr int kDetectorBufferBytes = 0x9000;
// Most faces taken from one pass.
constexpr int kMaxDetections = 64;

// RGBA (4 bytes a pixel) to the detector's BGR; `bgr` gets exactly w x h x 3 bytes.
void rgbaToBgr(const std::uint8_t* rgba, int width, int height, std::vector<std::uint8_t>& bgr);

// The detector's answer as records in fractions of the picture, y up. No
// answer, or no faces, gives an empty list; the first 64 faces are taken and
// boxes of a pixel or less on a side dropped (and, in floats, any face with
// a value that is not a number).
void readDetections(const unsigned char* answer, int width, int height, std::vector<FaceDetection>& detections,
                    AnswerLayout layout = AnswerLayout::Int16);

class UprightLandmarks;
class SmallFaces;

// Converts, evens out colour, level and noise (capture_balance.h), detects
// under the process-wide detector lock and reads the answer. Then, under the
// same lock: with `small`, an enlarged pass where small faces are seen
// (small_faces.h); with `upright`, the faces' landmarks are read again with
// their eyes level. `ms` gets the time spent waiting for the lock and detecting.
void detectFaces(const std::uint8_t* picture, int width, int height, std::vector<std::uint8_t>& bgr,
                 unsigned char* resultBuffer, std::vector<FaceDetection>& detections, float& ms, DetectorCall detector,
                 AnswerLayout layout = AnswerLayout::Int16, UprightLandmarks* upright = nullptr,
                 SmallFaces* small = nullptr);

}  // namespace fx
