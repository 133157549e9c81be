// A second, enlarged pass where the first sees small faces. The detector
// finds faces down to about 20 pixels tall; a crowd in a 480-wide capture
// has many smaller than that. Shown the same capture enlarged by a third,
// it finds most of them, at about twice the first pass's cost, so the
// enlarged pass runs only where the first found a face too small to trust
// its own answer for the rest.
#pragma once

#include <cstdint>
#include <vector>

#include "fx/face/detector_answer.h"

namespace fx {

class SmallFaces {
public:
    // Faces shorter than this (capture pixels) in the first pass call for the enlarged pass.
    static constexpr float kSmall = 24.0f;
    // How much the capture is enlarged: by a third, to at most the long side
    // the detector's network takes at its own size (a larger picture would
    // be scaled down again). Where that is less than a tenth, no second pass.
    static constexpr float kEnlarge = 4.0f / 3.0f;
    static constexpr int kLongestSide = 640;

    // With a small face among `detections` (found in the `width` x `height`
    // BGR picture `bgr`), detects again on the picture enlarged and adds the
    // faces that pass finds where the first found none. A face both found
    // gets the two confidences combined where both are at least fair, the
    // higher of them otherwise. The caller holds whatever lock the detector
    // needs. Reuses its buffers.
    void add(const std::uint8_t* bgr, int width, int height, unsigned char* resultBuffer,
             std::vector<FaceDetection>& detections, DetectorCall detector, AnswerLayout layout);

private:
    std::vector<std::uint8_t> enlarged;
    std::vector<FaceDetection> found;
};

}  // namespace fx
