#include "fx/face/face_tracker.h"

#include <new>

#include "fx/face/capture_size.h"
#include "fx/face/cnn/facedetectcnn.h"
#include "fx/face/detection_worker.h"
#include "fx/face/face_sync_mode.h"
#include "fx/face/frame_capture.h"
#include "fx/face/track_update.h"

namespace fx {

struct FaceTracker::Impl {
    // Unrounded boxes and landmarks: a whole pixel of the capture is a few
    // percent of a face's height. Landmarks read again with the eyes level:
    // the detector's own lean towards upright would halve a head's roll.
    Impl() : worker(facedetect_cnn_float, AnswerLayout::Float, true) {}

    FrameCapture capture;
    DetectionWorker worker;
    bool synchronous = false;
    // Starts huge so that the first frame with an input captures at once.
    float sinceCapture = 1.0e9f;
    // The tracker's own clock and the times of the latest two captures, so
    // that results can be measured against the frame they were taken from.
    double clock = 0.0;
    double captureTime = 0.0, previousCaptureTime = 0.0;
    // A capture drawn in the frame before whose read-back has not started.
    // The read-back starts a frame after the drawing: a software renderer
    // has drawn the capture by then, where a read-back in the same frame
    // waits on the render thread for the drawing.
    bool readBackDue = false;
    std::vector<std::uint8_t> syncPixels;
    std::vector<FaceDetection> received;
    ShotReport shot;
    int shotCuts = 0;
    TrackMatchScratch scratch;
    // The tracks with the filter's own state; `tracks` is their shown part.
    std::vector<FilteredTrack> filtered;
};

FaceTracker::FaceTracker() = default;

FaceTracker::~FaceTracker() { shutdown(); }

bool FaceTracker::init() {
    if (impl) return true;
    // Without memory for its lists the tracker answers failure like any other
    // init, so that the instance is refused and nothing is left behind.
    try {
        impl = std::make_unique<Impl>();
        impl->synchronous = faceSyncMode();
        impl->received.reserve(kMaxDetections);
        impl->scratch.pairs.reserve(kReservedTracks * kMaxDetections);
        impl->scratch.trackTaken.reserve(kReservedTracks);
        impl->scratch.detectionTaken.reserve(kMaxDetections);
        impl->scratch.newcomers.reserve(kMaxDetections);
        impl->filtered.reserve(kReservedTracks);
        tracks.reserve(kReservedTracks);
        if (impl->capture.init() && impl->worker.start(impl->synchronous)) return true;
    } catch (const std::bad_alloc&) {
    }
    shutdown();
    return false;
}

void FaceTracker::shutdown() {
    if (!impl) return;
    impl->worker.stop();
    impl->capture.release();
    impl.reset();
    tracks.clear();
}

float FaceTracker::lastDetectMs() const { return impl ? impl->worker.lastDetectMs() : 0.0f; }

int FaceTracker::detectCount() const { return impl ? impl->worker.detectCount() : 0; }

bool FaceTracker::detecting() const { return impl && !impl->worker.idle(); }

int FaceTracker::shotCuts() const { return impl ? impl->shotCuts : 0; }

float FaceTracker::lastShotDistance() const { return impl ? impl->shot.distance : 0.0f; }

void FaceTracker::update(DrawHelper& drawHelper, std::uint32_t inputTexture, float maxU, float maxV, int width,
                         int height, float dt, const FaceTrackerSettings& settings) {
    if (!impl) return;
    Impl& s = *impl;
    const float aspect = pictureAspect(width, height);
    // Looks only for the faces the tracker can take: a known face is kept
    // from 0.8 of the bar for a new one.
    s.worker.setLookPolicy(0.8f * settings.minConfidence, settings.maxFaces);
    s.worker.setDoubtBar(settings.minConfidence);

    // The read-back starts before the poll: a software renderer copies a
    // drawn capture within the call and its fence is then signalled at once,
    // so the picture reaches the worker in the frame after its capture, as
    // soon as a read-back started with the capture would, and the pass has
    // the same frames to run in before the next capture is due.
    if (s.readBackDue) {
        s.capture.startReadBack();
        s.readBackDue = false;
    }
    const FrameCapture::Poll polled = s.capture.poll();
    if (polled == FrameCapture::Poll::Ready) {
        s.worker.offer(s.capture.mapPixels(), s.capture.size().width, s.capture.size().height);
        s.capture.unmapPixels();
    }

    s.clock += dt;
    s.sinceCapture += dt;
    bool capturedNow = false;
    if (inputTexture != 0 && !s.capture.readBackInFlight() && s.sinceCapture >= captureInterval(settings.detectRate) &&
        s.worker.idle()) {
        if (s.capture.draw(drawHelper, inputTexture, maxU, maxV, width, height,
                           captureSize(settings.detectSize, aspect))) {
            capturedNow = true;
            s.previousCaptureTime = s.captureTime;
            s.captureTime = s.clock;
            if (s.synchronous) {
                s.capture.readNow(s.syncPixels);
                s.worker.detectNow(s.syncPixels.data(), s.capture.size().width, s.capture.size().height);
            } else {
                s.capture.flushDrawing();
                s.readBackDue = true;
            }
        }
        // A target that cannot be made is tried again at the capture rate,
        // not in every frame.
        s.sinceCapture = 0.0f;
    }

    const bool newShot = s.worker.collectShot(s.shot) && s.shot.newShot;
    const bool newResults = s.worker.collect(s.received);
    s.shotCuts += newShot ? 1 : 0;
    // One picture is in the pipeline at a time; a worker's results can only
    // come from a capture of an earlier frame.
    const double capturedAt = capturedNow && !s.synchronous ? s.previousCaptureTime : s.captureTime;
    updateTracks(s.filtered, s.scratch, dt, settings, newResults, s.received.data(),
                 static_cast<int>(s.received.size()), aspect, static_cast<float>(s.clock - capturedAt), newShot);
    // Tracks started in this update are the ones without an id.
    tracks.clear();
    for (FilteredTrack& t : s.filtered) {
        if (t.id == 0) {
            if (++lastTrackId == 0) ++lastTrackId;  // 0 stands for no track
            t.id = lastTrackId;
        }
        tracks.push_back(t);
    }
}

}  // namespace fx
