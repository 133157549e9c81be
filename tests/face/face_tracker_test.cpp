// The tracker's life and its capture timing in a real context. The suite runs
// twice: with the worker thread, and with QIVORA_FACE_SYNC=1 in its own
// process, where every capture is detected within its frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fx/face/capture_size.h"
#include "fx/face/face_sync_mode.h"
#include "fx/face/face_tracker.h"
#include "fx/gl.h"
#include "offline_host/host_gl.h"
#include "tests/face/face_photos.h"
#include "tests/face/thread_count.h"
#include "tests/gl_test_support.h"

using namespace fxgl;

namespace {

TEST(FaceSyncMode, FirstCharacterOne) {
    const struct {
        const char* value;
        bool sync;
    } cases[] = {{"1", true},      {"1abc", true}, {"10", true},   {"0", false},   {"", false},
                 {nullptr, false}, {" 1", false},  {"yes", false}, {"true", false}};
    for (const auto& c : cases) EXPECT_EQ(fx::faceSyncRequested(c.value), c.sync) << (c.value ? c.value : "unset");
    EXPECT_EQ(fx::faceSyncMode(), fx::faceSyncRequested(std::getenv("QIVORA_FACE_SYNC")));
}

class Tracker : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        ASSERT_TRUE(helper.ensureVertexArray());
        const std::vector<std::uint8_t> grey(96 * 54 * 4, 120);
        input = offline_host::makeTexture(96, 54, grey.data());
    }
    void TearDown() override {
        tracker.shutdown();
        offline_host::destroy(input);
        helper.deleteVertexArray();
        GlTest::TearDown();
    }
    // One frame; answers the size of the capture it started, or 0 x 0.
    fx::CaptureSize frame(std::uint32_t texture, int width, int height, float dt,
                          const fx::FaceTrackerSettings& settings = fx::FaceTrackerSettings{}) {
        helper.begin(0);
        glViewport(0, 0, 7, 5);  // a capture leaves its own viewport behind
        tracker.update(helper, texture, 1.0f, 1.0f, width, height, dt, settings);
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        helper.end();
        if (!sync) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (viewport[2] == 7 && viewport[3] == 5) return {};
        return {viewport[2], viewport[3]};
    }
    // Frame numbers of the captures among `frames` frames of `dt` seconds;
    // with the worker, frames go on (for at most a minute) until `wanted`
    // captures were seen, however slow the detector is in this build.
    std::vector<int> captures(int frames, size_t wanted, float dt, const fx::FaceTrackerSettings& settings,
                              int* detections = nullptr) {
        std::vector<int> at;
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (int i = 0; sync ? i < frames : at.size() < wanted && std::chrono::steady_clock::now() < until; ++i) {
            const int before = tracker.detectCount();
            if (frame(input.texture, 1920, 1080, dt, settings).width) {
                at.push_back(i);
                if (sync) {
                    EXPECT_EQ(tracker.detectCount(), before + 1) << "detected within the frame " << i;
                }
            }
        }
        if (detections) *detections = tracker.detectCount();
        return at;
    }

    const bool sync = fx::faceSyncMode();
    fx::DrawHelper helper;
    fx::FaceTracker tracker;
    offline_host::HostTexture input;
};

TEST_F(Tracker, InitAndShutdownTwice) {
    EXPECT_EQ(tracker.detectCount(), 0);
    EXPECT_EQ(tracker.lastDetectMs(), 0.0f);
    fx::FaceTrack kept;
    kept.cx = 0.25f;
    kept.vx = 1.0f;
    tracker.tracks.push_back(kept);
    EXPECT_EQ(frame(input.texture, 1920, 1080, 0.1f).width, 0) << "not initialised: no capture";
    ASSERT_EQ(tracker.tracks.size(), 1u);
    EXPECT_EQ(tracker.tracks[0].cx, 0.25f) << "not initialised: tracks untouched";
    tracker.tracks.clear();

    const int threads = settledThreadCount();
    ASSERT_TRUE(tracker.init());
    ASSERT_TRUE(tracker.init());
    EXPECT_EQ(processThreadCount(), threads + (sync ? 0 : 1)) << "one worker, or none in synchronous mode";
    EXPECT_EQ(frame(input.texture, 1920, 1080, 1.0f / 60).width, 480);
    tracker.shutdown();
    tracker.shutdown();
    EXPECT_EQ(settledThreadCount(), threads);
    EXPECT_EQ(tracker.detectCount(), 0);
    EXPECT_EQ(tracker.lastDetectMs(), 0.0f);
    EXPECT_TRUE(tracker.tracks.empty());
    EXPECT_EQ(frame(input.texture, 1920, 1080, 0.1f).width, 0);

    ASSERT_TRUE(tracker.init()) << "a shut-down tracker starts again";
    EXPECT_EQ(frame(input.texture, 1920, 1080, 1.0f / 60).width, 480) << "and captures at once";
}

TEST_F(Tracker, CapturesStartAtOnceThenKeepTheRate) {
    ASSERT_TRUE(tracker.init());
    int detections = 0;
    const std::vector<int> at = captures(30, 4, 1.0f / 60.0f, fx::FaceTrackerSettings{}, &detections);
    ASSERT_GE(at.size(), 3u);
    EXPECT_EQ(at[0], 0) << "the first frame with an input captures";
    for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 3) << "20 a second at 60 frames a second";
    if (sync) {
        EXPECT_EQ(at, (std::vector<int>{0, 3, 6, 9, 12, 15, 18, 21, 24, 27}));
        EXPECT_EQ(detections, 10);
    }
}

TEST_F(Tracker, NoCaptureWhileThePreviousPictureIsWithTheWorker) {
    if (sync) GTEST_SKIP() << "no worker";
    ASSERT_TRUE(tracker.init());
    fx::FaceTrackerSettings settings;
    settings.detectRate = 1000.0f;  // the rate never holds a capture back here
    int handOffs = 0;
    for (int i = 0; i < 200 && handOffs < 5; ++i) {
        const bool captured = frame(input.texture, 1920, 1080, 0.1f, settings).width != 0;
        if (!captured) continue;
        // The capture is drawn: the next frame starts its read-back, which a
        // software renderer does at once, and hands the picture over.
        offline_host::finish();
        // In that frame the worker takes the picture, and a pass lasts far
        // longer than the rest of the frame: no capture may start in it.
        EXPECT_EQ(frame(input.texture, 1920, 1080, 0.1f, settings).width, 0) << "frame " << i;
        if (tracker.detecting()) ++handOffs;
        // Let the pass end before the next round.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (tracker.detecting() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(handOffs, 5);
}

TEST_F(Tracker, OneCaptureASecondAtRatesOfOneOrLess) {
    ASSERT_TRUE(tracker.init());
    fx::FaceTrackerSettings slow;
    slow.detectRate = 0.5f;
    const std::vector<int> at = captures(12, 3, 0.25f, slow);
    ASSERT_GE(at.size(), 2u);
    for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 4);
    if (sync) {
        EXPECT_EQ(at, (std::vector<int>{0, 4, 8}));
    }
}

TEST_F(Tracker, NoInputNoCaptureButTracksMoveOn) {
    // Faces of a photo are tracked; then the host gives no input: nothing is
    // captured, but the tracks still move on every frame, lost and fading.
    facetest::Photo photo;
    std::string error;
    ASSERT_TRUE(facetest::loadPhoto(std::string(QM_PHOTO_DIR) + "/sample1.jpg", QM_TRUTH_JSON, photo, error)) << error;
    offline_host::HostTexture faces =
        offline_host::makeTexture(photo.picture.width, photo.picture.height, photo.picture.rgba.data());
    ASSERT_TRUE(tracker.init());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(frame(0, 1920, 1080, 0.1f).width, 0);
    EXPECT_EQ(tracker.detectCount(), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    const auto allShown = [&] {
        if (tracker.tracks.size() < photo.faces.size()) return false;
        for (const fx::FaceTrack& t : tracker.tracks)
            if (t.visibility < 1.0f) return false;
        return true;
    };
    // The clock stands still while a pass runs, so that a slow build's passes
    // still come in time for the tracks to be confirmed and shown.
    while (!allShown() && std::chrono::steady_clock::now() < until)
        frame(faces.texture, photo.picture.width, photo.picture.height, tracker.detecting() ? 0.0f : 1.0f / 60);
    offline_host::destroy(faces);
    ASSERT_TRUE(allShown());
    // A picture already in the pipeline is still detected and reported, in
    // frames that hardly move the clock; no capture starts meanwhile.
    for (int i = 0; i < 500 && (i < 3 || tracker.detecting()); ++i)
        EXPECT_EQ(frame(0, photo.picture.width, photo.picture.height, 0.001f).width, 0);
    frame(0, photo.picture.width, photo.picture.height, 0.001f);
    ASSERT_FALSE(tracker.detecting());
    const int passes = tracker.detectCount();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(frame(0, photo.picture.width, photo.picture.height, 0.1f).width, 0);
    EXPECT_EQ(tracker.detectCount(), passes);
    ASSERT_FALSE(tracker.tracks.empty()) << "a face is waited for longer than a second";
    for (const fx::FaceTrack& t : tracker.tracks) {
        EXPECT_GT(t.sinceSeen, 0.9f);
        EXPECT_LT(t.visibility, 0.1f);
    }
}

TEST_F(Tracker, CaptureSizeFromTheSettingsAndThePicturesShape) {
    const struct {
        int detectSize, width, height;
        int captureWidth, captureHeight;
    } cases[] = {
        {480, 1920, 1080, 480, 270}, {320, 1920, 1080, 320, 180}, {640, 1920, 1080, 640, 360},
        {480, 1080, 1920, 270, 480}, {480, 0, 0, 480, 270},       {2000, 1000, 1000, 1024, 1024},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(tracker.init());
        fx::FaceTrackerSettings s;
        s.detectSize = c.detectSize;
        const fx::CaptureSize got = frame(input.texture, c.width, c.height, 1.0f / 60, s);
        EXPECT_EQ(got.width, c.captureWidth) << c.detectSize << " " << c.width << "x" << c.height;
        EXPECT_EQ(got.height, c.captureHeight) << c.detectSize << " " << c.width << "x" << c.height;
        tracker.shutdown();
    }
}

}  // namespace
