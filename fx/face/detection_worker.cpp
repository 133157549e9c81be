#include "fx/face/detection_worker.h"

#include <new>
#include <system_error>

namespace fx {

DetectionWorker::DetectionWorker(DetectorCall call, AnswerLayout answerLayout) : detector(call), layout(answerLayout) {
    // Room for every face a pass may keep, so posting never allocates.
    posted.reserve(kMaxDetections);
    syncDetections.reserve(kMaxDetections);
}

DetectionWorker::~DetectionWorker() { stop(); }

bool DetectionWorker::start(bool synchronous) {
    if (worker.joinable()) return true;
    {
        std::lock_guard<std::mutex> hold(mutex);
        stopRequested = framePending = workerBusy = false;
    }
    resultBuffer.reset(new (std::nothrow) unsigned char[kDetectorBufferBytes]);
    if (!resultBuffer) return false;
    if (synchronous) return true;
    try {
        worker = std::thread(&DetectionWorker::workerLoop, this);
    } catch (const std::system_error&) {
        // Too many threads, or no memory for a stack: no tracking, and the
        // caller fails its init rather than run without a detector.
        stop();
        return false;
    }
    return true;
}

void DetectionWorker::stop() {
    {
        std::lock_guard<std::mutex> hold(mutex);
        stopRequested = true;
    }
    wake.notify_all();
    if (worker.joinable()) worker.join();
    resultBuffer.reset();
}

bool DetectionWorker::idle() const {
    std::lock_guard<std::mutex> hold(mutex);
    return !framePending && !workerBusy;
}

void DetectionWorker::offer(const std::uint8_t* rgba, int width, int height) {
    if (rgba) {
        std::lock_guard<std::mutex> hold(mutex);
        if (!framePending) {
            try {
                // Reuses the storage the worker swapped back after its last pass.
                frame.assign(rgba, rgba + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
                frameWidth = width;
                frameHeight = height;
                framePending = true;
            } catch (const std::bad_alloc&) {
                frame.clear();  // this picture is lost; the next capture tries again
            }
        }
    }
    wake.notify_one();
}

void DetectionWorker::post(const std::vector<FaceDetection>& detections) {
    posted.assign(detections.begin(), detections.end());
    ++postedSeq;
}

void DetectionWorker::countPass(float ms) {
    lastMs.store(ms, std::memory_order_relaxed);
    passes.fetch_add(1, std::memory_order_relaxed);
}

void DetectionWorker::detectNow(const std::uint8_t* rgba, int width, int height) {
    if (!resultBuffer) return;
    float ms = 0.0f;
    detectFaces(rgba, width, height, syncBgr, resultBuffer.get(), syncDetections, ms, detector, layout);
    std::lock_guard<std::mutex> hold(mutex);
    post(syncDetections);
    countPass(ms);
}

bool DetectionWorker::collect(std::vector<FaceDetection>& received) {
    std::lock_guard<std::mutex> hold(mutex);
    if (postedSeq == consumedSeq) return false;
    received.assign(posted.begin(), posted.end());
    consumedSeq = postedSeq;
    return true;
}

void DetectionWorker::workerLoop() {
    // The worker's own buffers, kept for its whole life; the picture buffer
    // trades places with the slot on every pass.
    std::vector<std::uint8_t> picture, bgr;
    std::vector<FaceDetection> detections;
    detections.reserve(kMaxDetections);
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopRequested || framePending; });
        if (stopRequested) return;
        picture.swap(frame);
        framePending = false;
        workerBusy = true;
        const int width = frameWidth, height = frameHeight;
        lock.unlock();

        float ms = 0.0f;
        try {
            detectFaces(picture.data(), width, height, bgr, resultBuffer.get(), detections, ms, detector, layout);
        } catch (const std::bad_alloc&) {
            // Nothing may escape this thread; a pass without memory finds nothing.
            detections.clear();
        }

        lock.lock();
        post(detections);
        workerBusy = false;
        lock.unlock();
        countPass(ms);
        lock.lock();
    }
}

}  // namespace fx
