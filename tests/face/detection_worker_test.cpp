// The hand-off between the render thread and the worker, with a stand-in
// detector that the test can hold inside its call: what is detected, what is
// dropped, that stopping never waits for a pass, and that instances take turns.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "fx/face/detection_worker.h"
#include "tests/face/thread_count.h"

namespace {

using Clock = std::chrono::steady_clock;

// The stand-in detector: counts callers inside it, can be held shut, and
// answers one face whose left edge is the red value of the picture's first
// pixel, so a test can tell which picture was detected.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = true;
    int inside = 0, maxInside = 0, calls = 0;
    int pauseMs = 0;
} g_gate;

int* gatedDetector(unsigned char* result, unsigned char* bgr, int, int, int) {
    {
        std::unique_lock<std::mutex> lock(g_gate.m);
        ++g_gate.calls;
        ++g_gate.inside;
        g_gate.maxInside = std::max(g_gate.maxInside, g_gate.inside);
        g_gate.cv.notify_all();
        g_gate.cv.wait(lock, [] { return g_gate.open; });
    }
    if (g_gate.pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(g_gate.pauseMs));
    const std::int32_t one = 1;
    const std::int16_t face[16] = {90, bgr[2], 0, 4, 4};
    std::memcpy(result, &one, 4);
    std::memcpy(result + 4, face, sizeof face);
    {
        std::lock_guard<std::mutex> lock(g_gate.m);
        --g_gate.inside;
    }
    return reinterpret_cast<int*>(result);
}

class Worker : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard<std::mutex> lock(g_gate.m);
        g_gate.open = true;
        g_gate.inside = g_gate.maxInside = g_gate.calls = 0;
        g_gate.pauseMs = 0;
    }
    void TearDown() override { setOpen(true); }

    static void setOpen(bool open) {
        std::lock_guard<std::mutex> lock(g_gate.m);
        g_gate.open = open;
        g_gate.cv.notify_all();
    }
    static int calls() {
        std::lock_guard<std::mutex> lock(g_gate.m);
        return g_gate.calls;
    }
    // Waits (at most 10 s) until `n` calls have entered the detector.
    static bool awaitCalls(int n) {
        std::unique_lock<std::mutex> lock(g_gate.m);
        return g_gate.cv.wait_for(lock, std::chrono::seconds(10), [n] { return g_gate.calls >= n; });
    }
    // A 100 x 2 picture whose first pixel's red is `tag`, lit well enough
    // to reach the detector unchanged.
    static std::vector<std::uint8_t> picture(std::uint8_t tag) {
        std::vector<std::uint8_t> p(100 * 2 * 4, 100);
        p[0] = tag;
        return p;
    }
    // Collects until a new list arrives (at most 10 s).
    static bool awaitResults(fx::DetectionWorker& w, std::vector<fx::FaceDetection>& out) {
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until) {
            if (w.collect(out)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

TEST_F(Worker, ANewShotIsToldBeforeItsPassEnds) {
    // Two pictures whose light runs opposite ways: the second is a new shot,
    // and the render thread hears so while the detector still holds its pass.
    const auto shot = [](bool leftToRight) {
        std::vector<std::uint8_t> p(64 * 36 * 4, 255);
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 64; ++x)
                for (int c = 0; c < 3; ++c)
                    p[static_cast<size_t>((y * 64 + x) * 4 + c)] =
                        static_cast<std::uint8_t>(4 * (leftToRight ? x : 63 - x));
        return p;
    };
    fx::DetectionWorker w(gatedDetector);
    ASSERT_TRUE(w.start(false));
    std::vector<fx::FaceDetection> got;
    fx::ShotReport report;
    const std::vector<std::uint8_t> first = shot(true), second = shot(false);
    w.offer(first.data(), 64, 36);
    ASSERT_TRUE(awaitResults(w, got));
    ASSERT_TRUE(w.collectShot(report));
    EXPECT_FALSE(report.newShot) << "the first picture is no cut";
    EXPECT_FALSE(w.collectShot(report)) << "told once";

    setOpen(false);
    w.offer(second.data(), 64, 36);
    ASSERT_TRUE(awaitCalls(2));
    ASSERT_TRUE(w.collectShot(report));
    EXPECT_TRUE(report.newShot);
    EXPECT_FALSE(w.collect(got)) << "the pass is still held";
    setOpen(true);
    ASSERT_TRUE(awaitResults(w, got));
    EXPECT_FALSE(w.collectShot(report));
    w.stop();
}

TEST_F(Worker, DetectsWhatIsOfferedAndPostsOnce) {
    fx::DetectionWorker w(gatedDetector);
    EXPECT_EQ(w.detectCount(), 0);
    EXPECT_EQ(w.lastDetectMs(), 0.0f);
    ASSERT_TRUE(w.start(false));
    EXPECT_TRUE(w.idle());
    std::vector<fx::FaceDetection> got;
    EXPECT_FALSE(w.collect(got));
    const auto p = picture(30);
    w.offer(p.data(), 100, 2);
    ASSERT_TRUE(awaitResults(w, got));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FLOAT_EQ(got[0].x0, 0.3f);
    EXPECT_FALSE(w.collect(got)) << "one list is collected once";
    EXPECT_EQ(got.size(), 1u) << "and stays as it was";
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (w.detectCount() < 1 && Clock::now() < until) std::this_thread::yield();
    EXPECT_EQ(w.detectCount(), 1);
    EXPECT_TRUE(w.idle());
    w.offer(nullptr, 100, 2);  // a failed mapping only wakes the worker
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(calls(), 1);
    w.stop();
}

TEST_F(Worker, AFullSlotKeepsItsPicture) {
    fx::DetectionWorker w(gatedDetector);
    ASSERT_TRUE(w.start(false));
    setOpen(false);
    const auto a = picture(10), b = picture(20), c = picture(40);
    w.offer(a.data(), 100, 2);
    ASSERT_TRUE(awaitCalls(1));
    EXPECT_FALSE(w.idle()) << "a pass is running";
    w.offer(b.data(), 100, 2);
    w.offer(c.data(), 100, 2);  // the slot is full: dropped
    EXPECT_FALSE(w.idle());
    setOpen(true);
    std::vector<fx::FaceDetection> got;
    ASSERT_TRUE(awaitResults(w, got));
    if (got.size() == 1 && got[0].x0 == 0.1f) {
        ASSERT_TRUE(awaitResults(w, got));  // the first pass was collected on its own
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FLOAT_EQ(got[0].x0, 0.2f);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(calls(), 2);
    EXPECT_TRUE(w.idle());
    w.stop();
}

TEST_F(Worker, StopReturnsWhileAPassRunsAndTheReaperJoinsTheThreadLater) {
    const int before = settledThreadCount();
    auto w = std::make_unique<fx::DetectionWorker>(gatedDetector);
    ASSERT_TRUE(w->start(false));
    EXPECT_EQ(processThreadCount(), before + 1);
    setOpen(false);
    const auto a = picture(10), b = picture(20);
    w->offer(a.data(), 100, 2);
    ASSERT_TRUE(awaitCalls(1));
    w->offer(b.data(), 100, 2);
    // Stopped and destroyed on another thread, so that a stop that waits for
    // the pass fails this test instead of hanging it.
    std::promise<void> done;
    std::future<void> stopped = done.get_future();
    std::thread stopper([&] {
        w->stop();
        w.reset();
        done.set_value();
    });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "stop waited for the running pass";
    setOpen(true);  // the pass ends after its worker object is gone
    stopper.join();
    EXPECT_EQ(settledThreadCount(), before) << "the reaper joined the thread, and itself";
    EXPECT_EQ(calls(), 1) << "the pending picture was detected after stop";
}

TEST_F(Worker, StartTwiceStartsOneThreadAndStopWithoutStartDoesNothing) {
    {
        fx::DetectionWorker never(gatedDetector);
        never.stop();
    }
    const int before = settledThreadCount();
    fx::DetectionWorker w(gatedDetector);
    ASSERT_TRUE(w.start(false));
    ASSERT_TRUE(w.start(false));
    EXPECT_EQ(processThreadCount(), before + 1);
    w.stop();
    EXPECT_EQ(settledThreadCount(), before);
    // And it can run again after a stop.
    ASSERT_TRUE(w.start(false));
    const auto p = picture(60);
    w.offer(p.data(), 100, 2);
    std::vector<fx::FaceDetection> got;
    ASSERT_TRUE(awaitResults(w, got));
    EXPECT_FLOAT_EQ(got[0].x0, 0.6f);
}

int* noFaces(unsigned char* result, unsigned char*, int, int, int) {
    std::memset(result, 0, 4);
    return reinterpret_cast<int*>(result);
}

TEST_F(Worker, AnEmptyListIsNewsToo) {
    fx::DetectionWorker w(noFaces);
    ASSERT_TRUE(w.start(false));
    std::vector<fx::FaceDetection> got(2);
    const auto p = picture(5);
    w.offer(p.data(), 100, 2);
    ASSERT_TRUE(awaitResults(w, got)) << "a pass that found nothing still posts";
    EXPECT_TRUE(got.empty());
}

TEST_F(Worker, SynchronousPassesPostInTheSameCall) {
    const int before = settledThreadCount();
    fx::DetectionWorker w(gatedDetector);
    ASSERT_TRUE(w.start(true));
    EXPECT_EQ(processThreadCount(), before) << "no thread in synchronous mode";
    const auto p = picture(70);
    w.detectNow(p.data(), 100, 2);
    EXPECT_EQ(w.detectCount(), 1);
    std::vector<fx::FaceDetection> got;
    ASSERT_TRUE(w.collect(got));
    EXPECT_FLOAT_EQ(got[0].x0, 0.7f);
    EXPECT_TRUE(w.idle());
}

TEST_F(Worker, InstancesTakeTurnsInTheDetector) {
    g_gate.pauseMs = 3;
    fx::DetectionWorker a(gatedDetector), b(gatedDetector);
    ASSERT_TRUE(a.start(false));
    ASSERT_TRUE(b.start(false));
    const auto p = picture(1);
    std::vector<fx::FaceDetection> got;
    const auto until = Clock::now() + std::chrono::seconds(30);
    while ((a.detectCount() < 15 || b.detectCount() < 15) && Clock::now() < until) {
        for (fx::DetectionWorker* w : {&a, &b}) {
            w->collect(got);
            if (w->idle()) w->offer(p.data(), 100, 2);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_GE(a.detectCount(), 15);
    EXPECT_GE(b.detectCount(), 15);
    a.stop();
    b.stop();
    fx::joinStoppedThreads();  // every pass has ended
    std::lock_guard<std::mutex> lock(g_gate.m);
    EXPECT_EQ(g_gate.maxInside, 1) << "two detector calls ran at once";
}

}  // namespace
