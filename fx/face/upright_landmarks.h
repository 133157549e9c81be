// A second look at each face with its eyes level. The detector places
// landmarks well on upright faces and pulls them towards upright on leaning
// ones (a face turned 20 degrees can read as 5): each face is cut out of the
// picture turned by its eye line (in profile, the line from its eyes to its
// ear: face_roll.h), detected again, and its landmarks are
// turned back. The box stays the first pass's; the confidence is the higher
// of the two passes' (a leaning face scores lower), and the faces are put in
// order of it again. The eye line a face is turned by is the one its looks
// found in the last pass where a face of its size was in its place, else
// its first eye line: in a video a head seldom rolls far between passes, so
// that one look usually finds it level already. A head whose looks found it
// level last time, and whose first eye line has not moved since, takes no
// look at all: its first landmarks are turned by what its looks corrected.
#pragma once

#include <cstdint>
#include <vector>

#include "fx/face/detector_answer.h"

namespace fx {

class UprightLandmarks {
public:
    // Faces refined in one pass, strongest first; the rest keep their first landmarks.
    static constexpr int kMaxFaces = 8;
    // Longest side of a cut-out: larger faces are scaled down to fit it
    // (to about 58 pixels high, well inside what the detector finds), so
    // that a look costs at most about a tenth of a pass over a 480 x 270
    // capture however close the faces are.
    static constexpr int kMaxSide = 128;
    // Looks at each face: the second starts from the first's eye line, so
    // that a face is shown to the detector at much the same angle however
    // the picture is turned, and the detector's own lean for that face
    // cancels out of a change of roll.
    static constexpr int kLooks = 2;
    // A look that finds the eye line less than this (radians) from the one
    // it started from has found the face level already: a further look
    // would start from the same angle and find the same.
    static constexpr float kSettled = 0.035f;
    // A head found level whose first eye line has moved less than this
    // (radians) since its looks takes no look: it keeps their correction.
    // Half of kSettled: a head rolling slowly is looked at again before its
    // correction goes stale.
    static constexpr float kHeldStill = 0.5f * kSettled;

    // Which faces are worth their looks: those the tracker may take (at
    // least `minConfidence`), the `maxFaces` strongest of them (at most
    // kMaxFaces). Every face up to kMaxFaces until set.
    void setPolicy(float minConfidence, int maxFaces);

    // Refines the landmarks of `detections`, found in the `width` x `height`
    // BGR picture `bgr`, with further calls of `detector` on `resultBuffer`.
    // The caller holds whatever lock the detector needs. Reuses its buffers,
    // so a pass allocates nothing once their sizes have settled.
    void refine(const std::uint8_t* bgr, int width, int height, unsigned char* resultBuffer,
                std::vector<FaceDetection>& detections, DetectorCall detector, AnswerLayout layout);

    // Forgets the faces of earlier passes: after a cut, the heads in their
    // places are other heads.
    void forget() { rememberedCount = 0; }

private:
    // A face the looks found, in picture pixels (y down) and radians (y up).
    struct Remembered {
        float x, y, height;
        float angle;       // the eye line the looks found
        float firstAngle;  // the first pass's eye line when they looked
        bool settled;      // found level: their last step was small, or they ended where they ended before
    };

    // One look: cuts the face out turned by `angle` (radians, the eye line's
    // in picture pixels, y up), detects, and takes the landmarks of the face
    // found in the middle; false when none is.
    bool lookAgain(const std::uint8_t* bgr, int width, int height, unsigned char* resultBuffer, FaceDetection& d,
                   float angle, DetectorCall detector, AnswerLayout layout);
    // The head of the last pass in the place of a face of `height` pixels at
    // (x, y); null when there was none.
    const Remembered* rememberedHead(float x, float y, float height) const;

    float minConfidence = 0.0f;
    int maxFaces = kMaxFaces;
    std::vector<std::uint8_t> cutOut;
    std::vector<FaceDetection> found;
    Remembered remembered[kMaxFaces] = {};
    int rememberedCount = 0;
};

}  // namespace fx
