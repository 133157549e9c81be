/*
 * Runs one detection pass from captured pixels to sized face records. The picture is converted and
 * balanced in the caller's own buffer before the lock is taken, so other instances wait only for
 * detector work. Both further looks share that picture and the result buffer with the first call,
 * and each works on the list the step before it left.
 */
#include "fx/face/face_detect.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

#include "fx/face/capture_balance.h"
#include "fx/face/face_roll.h"
#include "fx/face/second_look.h"
#include "fx/face/upright_landmarks.h"
#include "fx/process_statics.h"

namespace fx {

namespace {

// One detector call at a time in the whole process, whatever the number of
// effect instances: they take turns instead of sharing the cores. Kept while
// workers may still take it, also while the process exits.
std::mutex& detectorLock() {
    return keptObject<std::mutex>([] { return new std::mutex; });
}

}  // namespace

void detectFaces(const std::uint8_t* picture, int width, int height, std::vector<std::uint8_t>& bgr,
                 unsigned char* resultBuffer, std::vector<FaceDetection>& detections, float& ms, DetectorCall detector,
                 AnswerLayout layout, UprightLandmarks* upright, SecondLook* second) {
    rgbaToBgr(picture, width, height, bgr);
    applyBalance(measureBalance(bgr.data(), width, height), bgr.data(), width, height);
    const auto start = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> hold(detectorLock());
        const int* answer = detector(resultBuffer, bgr.data(), width, height, width * 3);
        // Must come before the further looks: they are handed the same result buffer, so the first
        // answer has to be in the list by then.
        readDetections(reinterpret_cast<const unsigned char*>(answer), width, height, detections, layout);
        if (second) second->add(bgr.data(), width, height, resultBuffer, detections, detector, layout);
        if (upright) upright->refine(bgr.data(), width, height, resultBuffer, detections, detector, layout);
    }
    // Runs once, on the final landmarks; a second run would grow the boxes again.
    sizeForRoll(detections, width, height);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    ms = static_cast<float>(static_cast<double>(ns.count()) / 1.0e6);
}

void sizeForRoll(std::vector<FaceDetection>& detections, int width, int height) {
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    for (FaceDetection& d : detections) {
        float roll = 0.0f;
        if (!faceRoll(d.landmarks, aspect, roll)) continue;
        // Either direction grows alike: a roll of 0.5 gives exp(0.1), about 1.105, and from 1.05
        // on the factor stays at about 1.234.
        const float grow = std::exp(kGrowthPerRadian * std::min(std::fabs(roll), kMostRollSized));
        // Centre and half sizes are taken before the edges are overwritten. The new edges are not
        // clamped, so a box near the border may reach outside 0..1.
        const float cx = (d.x0 + d.x1) * 0.5f, cy = (d.y0 + d.y1) * 0.5f;
        const float hw = (d.x1 - d.x0) * 0.5f * grow, hh = (d.y1 - d.y0) * 0.5f * grow;
        d.x0 = cx - hw;
        d.x1 = cx + hw;
        d.y0 = cy - hh;
        d.y1 = cy + hh;
    }
}

}  // namespace fx
