// The detector's call and how its answer is read: what one detection pass and
// the further looks it makes (upright_landmarks.h, second_look.h) share.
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

// Puts `detections` in order again after a further look changed their
// confidences: strongest first, ties in the order they had. Allocates nothing.
void strongestFirst(std::vector<FaceDetection>& detections);

}  // namespace fx
