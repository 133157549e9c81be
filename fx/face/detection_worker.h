// The detection side of the tracker: a one-picture slot the render thread
// fills, a worker thread that empties it through the detector, and the
// latest result list, handed back the same way. The render thread never
// waits here: it only tests flags and copies under a short lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "fx/face/face_detect.h"

namespace fx {

class DetectionWorker {
public:
    explicit DetectionWorker(DetectorCall detector, AnswerLayout layout = AnswerLayout::Int16);
    ~DetectionWorker();
    DetectionWorker(const DetectionWorker&) = delete;
    DetectionWorker& operator=(const DetectionWorker&) = delete;

    // Makes the detector's buffer and, unless `synchronous`, starts the
    // thread. False when either cannot be had; nothing is left running then.
    bool start(bool synchronous);
    // Stops and joins the thread: a pass in progress ends and posts first, a
    // picture still waiting is never detected.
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

    float lastDetectMs() const { return lastMs.load(std::memory_order_relaxed); }
    int detectCount() const { return passes.load(std::memory_order_relaxed); }

private:
    void workerLoop();
    // Publishes a pass's list; the caller holds the mutex.
    void post(const std::vector<FaceDetection>& detections);
    // Counts a pass and its time for the statistics.
    void countPass(float ms);

    const DetectorCall detector;
    const AnswerLayout layout;
    std::unique_ptr<unsigned char[]> resultBuffer;
    std::thread worker;

    // Guarded by `mutex`.
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopRequested = false;
    bool framePending = false;
    bool workerBusy = false;
    std::vector<std::uint8_t> frame;
    int frameWidth = 0, frameHeight = 0;
    std::vector<FaceDetection> posted;
    std::uint64_t postedSeq = 0;

    // Render thread only.
    std::uint64_t consumedSeq = 0;
    std::vector<std::uint8_t> syncBgr;
    std::vector<FaceDetection> syncDetections;

    std::atomic<float> lastMs{0.0f};
    std::atomic<int> passes{0};
};

}  // namespace fx
