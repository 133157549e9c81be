// The detection side of the tracker: a one-picture slot the render thread
// fills, a worker thread that empties it through the detector, and the
// latest result list, handed back the same way. The render thread never
// waits here: it only tests flags and copies under a short lock, and it
// never joins the thread (a stopped worker goes to the reaper).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fx/face/face_detect.h"
#include "fx/face/second_look.h"
#include "fx/face/shot_change.h"
#include "fx/face/upright_landmarks.h"
#include "fx/module_thread.h"

namespace fx {

class DetectionWorker {
public:
    // With `upright`, every pass reads the faces' landmarks a second time
    // with their eyes level (UprightLandmarks), and looks again at the
    // picture mirrored where it sees small or doubtful faces (SecondLook).
    explicit DetectionWorker(DetectorCall detector, AnswerLayout layout = AnswerLayout::Int16, bool upright = false);
    ~DetectionWorker();
    DetectionWorker(const DetectionWorker&) = delete;
    DetectionWorker& operator=(const DetectionWorker&) = delete;

    // Makes the detector's buffer and, unless `synchronous`, starts the
    // thread. False when either cannot be had; nothing is left running then.
    bool start(bool synchronous);
    // Tells the thread to end and returns at once: a pass in progress ends on
    // its own and its result is dropped, a picture still waiting is never
    // detected, and the thread is joined later by the reaper.
    void stop();

    // No picture waiting and no pass running: a new capture may start.
    bool idle() const;
    // Puts a finished read-back into the slot when it is free (a full slot
    // keeps its picture), then wakes the worker. Null pixels only wake it.
    void offer(const std::uint8_t* rgba, int width, int height);
    // Synchronous mode: detects on the calling thread and posts the result.
    void detectNow(const std::uint8_t* rgba, int width, int height);
    // Copies the latest posted list into `received` when one was posted since
    // the last call, and then answers true (also for an empty list).
    bool collect(std::vector<FaceDetection>& received);
    // Whether the picture taken for the latest pass began a new shot, into
    // `shot`: true once per picture, as soon as the worker has looked at it,
    // which is before that pass's list is posted.
    bool collectShot(ShotReport& shot);

    // Which faces get the upright looks (UprightLandmarks::setPolicy): those
    // the tracker can use. Taken by the next pass.
    void setLookPolicy(float minConfidence, int maxFaces);
    // The bar below which a face is in doubt and calls for the second pass
    // (SecondLook::setPolicy): the tracker's bar for a new face. Taken by
    // the next pass.
    void setDoubtBar(float minConfidence);

    float lastDetectMs() const;
    int detectCount() const;

private:
    // Everything the thread touches. The thread holds its own reference, so
    // a stopped thread may finish its pass after this object is gone.
    struct Slot;
    static void workerLoop(std::shared_ptr<Slot> slot);

    const DetectorCall detector;
    const AnswerLayout layout;
    const bool upright;
    std::shared_ptr<Slot> slot;
    ModuleThread worker;

    // Render thread only.
    std::uint64_t consumedSeq = 0;
    std::vector<std::uint8_t> syncBgr;
    std::vector<FaceDetection> syncDetections;
    UprightLandmarks syncUpright;
    ShotWatch syncShots;
    SecondLook syncSecond;
};

}  // namespace fx
