// A process whose memory runs out at chosen moments: the tracker's init then
// answers failure, throws nothing and leaves no OpenGL object behind. This
// program replaces the global operator new, so it has its own executable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "fx/face/face_detect.h"
#include "fx/face/face_tracker.h"
#include "fx/face/track_update.h"
#include "tests/gl_test_support.h"
#include "tools/testhost/host_gl.h"

namespace {

// While armed, the `nth` allocation of exactly `bytes` bytes on the arming
// thread fails.
thread_local std::size_t t_failBytes = 0;
thread_local int t_failNth = 0;
thread_local bool t_failed = false;

void* allocate(std::size_t size) {
    if (t_failBytes != 0 && size == t_failBytes && --t_failNth == 0) {
        t_failBytes = 0;
        t_failed = true;
        return nullptr;
    }
    return std::malloc(size ? size : 1);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
// These replace the global pair, so malloc and free belong together here;
// GCC cannot tell a replacement from a mismatched call.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using OutOfMemory = GlTest;

TEST_F(OutOfMemory, TrackerInitAnswersFailureAndLeavesNothingBehind) {
    // The sizes of what the tracker allocates at init.
    const struct {
        const char* list;
        std::size_t bytes;
    } cases[] = {
        {"detections", fx::kMaxDetections * sizeof(fx::FaceDetection)},
        {"tracks", fx::kReservedTracks * sizeof(fx::FaceTrack)},
        {"match pairs", fx::kReservedTracks * fx::kMaxDetections * sizeof(fx::TrackMatchScratch::Pair)},
        {"detector buffer", fx::kDetectorBufferBytes},
    };
    const testhost::GlObjects before = testhost::liveGlObjects();
    for (const auto& c : cases) {
        for (int nth = 1; nth <= 4; ++nth) {
            SCOPED_TRACE(testing::Message() << c.list << ", allocation " << nth);
            fx::FaceTracker tracker;
            t_failed = false;
            t_failNth = nth;
            t_failBytes = c.bytes;
            bool ok = false;
            EXPECT_NO_THROW(ok = tracker.init());
            t_failBytes = 0;
            if (nth == 1) {
                EXPECT_TRUE(t_failed) << "the first such allocation was made and failed";
            }
            EXPECT_EQ(ok, !t_failed);
            if (!ok) {
                EXPECT_EQ(tracker.detectCount(), 0);
                EXPECT_EQ(testhost::liveGlObjects(), before) << "OpenGL objects left behind";
            }
            tracker.shutdown();
        }
    }
}

}  // namespace
