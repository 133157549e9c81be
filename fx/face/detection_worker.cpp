#include "fx/face/detection_worker.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>

#include "fx/process_statics.h"
#include "fx/thread_reaper.h"

namespace fx {

struct DetectionWorker::Slot {
    Slot(DetectorCall call, AnswerLayout answerLayout, bool uprightLandmarks)
        : detector(call), layout(answerLayout), upright(uprightLandmarks) {}

    const DetectorCall detector;
    const AnswerLayout layout;
    const bool upright;
    std::unique_ptr<unsigned char[]> resultBuffer;

    // Guarded by `mutex`.
    std::mutex mutex;
    std::condition_variable wake;
    bool stopRequested = false;
    bool framePending = false;
    bool workerBusy = false;
    std::vector<std::uint8_t> frame;
    int frameWidth = 0, frameHeight = 0;
    std::vector<FaceDetection> posted;
    std::uint64_t postedSeq = 0;
    // What the latest picture says about the shot, posted before its pass
    // runs, so that a cut is known a pass's time sooner than its faces.
    ShotReport shot;
    bool shotUnread = false;

    std::atomic<float> lookMinConfidence{0.0f};
    std::atomic<int> lookMaxFaces{UprightLandmarks::kMaxFaces};
    std::atomic<float> doubtBar{SecondLook::kDefaultBar};
    std::atomic<float> lastMs{0.0f};
    std::atomic<int> passes{0};

    // Publishes a pass's list; the caller holds the mutex.
    void post(const std::vector<FaceDetection>& detections) {
        posted.assign(detections.begin(), detections.end());
        ++postedSeq;
    }
    // Publishes a picture's word on the shot; the caller holds the mutex.
    void postShot(const ShotReport& report) {
        shot = report;
        shotUnread = true;
    }
    // Counts a pass and its time for the statistics.
    void countPass(float ms) {
        lastMs.store(ms, std::memory_order_relaxed);
        passes.fetch_add(1, std::memory_order_relaxed);
    }
};

DetectionWorker::DetectionWorker(DetectorCall call, AnswerLayout answerLayout, bool uprightLandmarks)
    : detector(call), layout(answerLayout), upright(uprightLandmarks) {}

DetectionWorker::~DetectionWorker() { stop(); }

bool DetectionWorker::start(bool synchronous) {
    if (slot) return true;
    consumedSeq = 0;
    std::shared_ptr<Slot> made;
    try {
        made = std::make_shared<Slot>(detector, layout, upright);
        // Room for every face a pass may keep, so that neither posting nor a
        // synchronous pass allocates.
        made->posted.reserve(kMaxDetections);
        syncDetections.reserve(kMaxDetections);
    } catch (const std::bad_alloc&) {
        return false;
    }
    made->resultBuffer.reset(new (std::nothrow) unsigned char[kDetectorBufferBytes]);
    if (!made->resultBuffer) return false;
    if (!synchronous) {
        // Counted before it starts: the detector's shared objects stay while it may run.
        sharedUserStarts();
        if (!worker.start([made]() mutable { workerLoop(std::move(made)); })) {
            // Too many threads, or no memory for a stack: no tracking, and the
            // caller fails its init rather than run without a detector.
            sharedUserEnds();
            return false;
        }
    }
    slot = std::move(made);
    return true;
}

void DetectionWorker::stop() {
    if (!slot) return;
    {
        std::lock_guard<std::mutex> hold(slot->mutex);
        slot->stopRequested = true;
    }
    slot->wake.notify_all();
    reapLater(std::move(worker));
    slot.reset();
}

bool DetectionWorker::idle() const {
    if (!slot) return true;
    std::lock_guard<std::mutex> hold(slot->mutex);
    return !slot->framePending && !slot->workerBusy;
}

void DetectionWorker::offer(const std::uint8_t* rgba, int width, int height) {
    if (!slot) return;
    if (rgba) {
        std::lock_guard<std::mutex> hold(slot->mutex);
        if (!slot->framePending) {
            try {
                // Reuses the storage the worker swapped back after its last pass.
                slot->frame.assign(rgba, rgba + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
                slot->frameWidth = width;
                slot->frameHeight = height;
                slot->framePending = true;
            } catch (const std::bad_alloc&) {
                slot->frame.clear();  // this picture is lost; the next capture tries again
            }
        }
    }
    slot->wake.notify_one();
}

void DetectionWorker::detectNow(const std::uint8_t* rgba, int width, int height) {
    if (!slot) return;
    float ms = 0.0f;
    const ShotReport shot = syncShots.observe(rgba, width, height);
    if (shot.newShot) syncUpright.forget();
    syncUpright.setPolicy(slot->lookMinConfidence.load(std::memory_order_relaxed),
                          slot->lookMaxFaces.load(std::memory_order_relaxed));
    syncSecond.setPolicy(slot->doubtBar.load(std::memory_order_relaxed));
    detectFaces(rgba, width, height, syncBgr, slot->resultBuffer.get(), syncDetections, ms, detector, layout,
                upright ? &syncUpright : nullptr, upright ? &syncSecond : nullptr);
    std::lock_guard<std::mutex> hold(slot->mutex);
    slot->postShot(shot);
    slot->post(syncDetections);
    slot->countPass(ms);
}

bool DetectionWorker::collectShot(ShotReport& shot) {
    if (!slot) return false;
    std::lock_guard<std::mutex> hold(slot->mutex);
    if (!slot->shotUnread) return false;
    shot = slot->shot;
    slot->shotUnread = false;
    return true;
}

bool DetectionWorker::collect(std::vector<FaceDetection>& received) {
    if (!slot) return false;
    std::lock_guard<std::mutex> hold(slot->mutex);
    if (slot->postedSeq == consumedSeq) return false;
    received.assign(slot->posted.begin(), slot->posted.end());
    consumedSeq = slot->postedSeq;
    return true;
}

void DetectionWorker::setLookPolicy(float minConfidence, int maxFaces) {
    if (!slot) return;
    slot->lookMinConfidence.store(minConfidence, std::memory_order_relaxed);
    slot->lookMaxFaces.store(maxFaces, std::memory_order_relaxed);
}

void DetectionWorker::setDoubtBar(float minConfidence) {
    if (!slot) return;
    slot->doubtBar.store(minConfidence, std::memory_order_relaxed);
}

float DetectionWorker::lastDetectMs() const { return slot ? slot->lastMs.load(std::memory_order_relaxed) : 0.0f; }

int DetectionWorker::detectCount() const { return slot ? slot->passes.load(std::memory_order_relaxed) : 0; }

void DetectionWorker::workerLoop(std::shared_ptr<Slot> slot) {
    // Declared first, so it ends last: after it, this thread touches nothing shared.
    struct Counted {
        ~Counted() { sharedUserEnds(); }
    } counted;
    Slot& s = *slot;
    // The worker's own buffers, kept for its whole life; the picture buffer
    // trades places with the slot on every pass.
    std::vector<std::uint8_t> picture, bgr;
    std::vector<FaceDetection> detections;
    UprightLandmarks upright;
    ShotWatch shots;
    SecondLook second;
    std::unique_lock<std::mutex> lock(s.mutex);
    try {
        detections.reserve(kMaxDetections);
    } catch (const std::bad_alloc&) {
    }
    for (;;) {
        s.wake.wait(lock, [&s] { return s.stopRequested || s.framePending; });
        if (s.stopRequested) return;
        picture.swap(s.frame);
        s.framePending = false;
        s.workerBusy = true;
        const int width = s.frameWidth, height = s.frameHeight;
        lock.unlock();

        // Judged on the capture itself, and told before the detector runs.
        const ShotReport shot = shots.observe(picture.data(), width, height);
        if (shot.newShot) upright.forget();
        lock.lock();
        s.postShot(shot);
        lock.unlock();
        float ms = 0.0f;
        upright.setPolicy(s.lookMinConfidence.load(std::memory_order_relaxed),
                          s.lookMaxFaces.load(std::memory_order_relaxed));
        second.setPolicy(s.doubtBar.load(std::memory_order_relaxed));
        try {
            detectFaces(picture.data(), width, height, bgr, s.resultBuffer.get(), detections, ms, s.detector, s.layout,
                        s.upright ? &upright : nullptr, s.upright ? &second : nullptr);
        } catch (const std::bad_alloc&) {
            // Nothing may escape this thread; a pass without memory finds nothing.
            detections.clear();
        }

        lock.lock();
        s.post(detections);
        s.workerBusy = false;
        lock.unlock();
        s.countPass(ms);
        lock.lock();
    }
}

}  // namespace fx
