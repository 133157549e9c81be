// A second detection pass, on the capture mirrored, where the first pass
// leaves faces it cannot answer for: small ones and doubtful ones.
//
// The detector finds faces down to about 20 pixels tall; a crowd in a
// 480-wide capture has many smaller than that. Shown the capture enlarged by
// a third, it finds most of them, at about twice the first pass's cost, so
// the enlarged pass runs only where the first found a face too small to
// trust its own answer for the rest. Where no face is small but one is in
// doubt (found at least as surely as two agreeing answers need, see kAgree
// in second_look.cpp, but below the bar the tracker takes a new face at),
// the second pass sees the capture at its own size.
//
// Either way the picture is mirrored: the network's errors on a face and on
// its mirror image are far less alike than on the same picture twice, so the
// two answers are two opinions. A face both find gets their doubts
// multiplied; where the first pass doubted it, it also gets the
// confidence-weighted mean of their boxes and landmarks (a blurred, blocky or
// noisy face's box wanders by a few pixels from one look to the next). A face
// the first pass is sure of keeps its own answer: in profile, the two passes
// guess the hidden eye differently, and the mean of the guesses leans.
#pragma once

#include <cstdint>
#include <vector>

#include "fx/face/detector_answer.h"

namespace fx {

class SecondLook {
public:
    // Faces shorter than this (capture pixels) in the first pass call for the enlarged pass.
    static constexpr float kSmall = 24.0f;
    // How much the capture is enlarged: by a third, to at most the long side
    // the detector's network takes at its own size (a larger picture would
    // be scaled down again). Where that is less than a tenth, small faces
    // alone call for no second pass.
    static constexpr float kEnlarge = 4.0f / 3.0f;
    static constexpr int kLongestSide = 640;
    // The bar until setPolicy: the plug-in's default "Min Confidence".
    static constexpr float kDefaultBar = 0.55f;

    // Faces of the first pass below `bar` are in doubt: the tracker does
    // not take them as new faces. The weakest answers (below the share two
    // agreeing passes need) are not: a second answer could only stand in
    // for them, and the detector gives some on most pictures.
    void setPolicy(float bar) { doubtBar = bar; }

    // With a small face or one in doubt among `detections` (found in the
    // `width` x `height` BGR picture `bgr`), detects again on the picture
    // mirrored (and enlarged where a face is small) and adds the faces that
    // pass finds where the first found none. A face both found gets the two
    // confidences combined where both are at least fair, the higher of them
    // otherwise, and, where the first pass doubted it, the two answers' boxes
    // and landmarks averaged by their confidences. The caller holds whatever lock the detector needs. Reuses
    // its buffers.
    void add(const std::uint8_t* bgr, int width, int height, unsigned char* resultBuffer,
             std::vector<FaceDetection>& detections, DetectorCall detector, AnswerLayout layout);

private:
    float doubtBar = kDefaultBar;
    std::vector<std::uint8_t> shown;
    std::vector<FaceDetection> found;
};

}  // namespace fx
