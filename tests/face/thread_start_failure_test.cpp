// A process that may start no more threads: the tracker's init fails cleanly
// and so does the instance that needs it. This program stands in for the
// system's pthread_create, so it has its own executable.
#include <dlfcn.h>
#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include "effect/moravelle.h"
#include "fx/face/face_tracker.h"
#include "offline_host/ffgl_host.h"
#include "offline_host/host_gl.h"
#include "tests/effect/linked_plugin.h"
#include "tests/face/thread_count.h"
#include "tests/gl_test_support.h"

namespace {
std::atomic<bool> g_refuseThreads{false};
}

// Visible to the libraries loaded with this program (the build hides symbols by default).
extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                                                     void* (*run)(void*), void* arg) {
    if (g_refuseThreads) return EAGAIN;
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    return next(thread, attr, run, arg);
}

namespace {

struct NoNewThreads {
    NoNewThreads() { g_refuseThreads = true; }
    ~NoNewThreads() { g_refuseThreads = false; }
};

using ThreadStart = GlTest;

TEST_F(ThreadStart, TrackerInitFailsAndLeavesNothingBehind) {
    fx::DrawHelper helper;
    ASSERT_TRUE(helper.ensureVertexArray());
    const std::vector<std::uint8_t> grey(16 * 16 * 4, 99);
    offline_host::HostTexture input = offline_host::makeTexture(16, 16, grey.data());
    fx::FaceTracker tracker;
    const int threads = settledThreadCount();
    {
        NoNewThreads refuse;
        EXPECT_FALSE(tracker.init());
    }
    EXPECT_EQ(settledThreadCount(), threads);
    helper.begin(0);
    tracker.update(helper, input.texture, 1, 1, 16, 16, 0.1f, fx::FaceTrackerSettings{});
    helper.end();
    EXPECT_TRUE(tracker.tracks.empty());
    EXPECT_EQ(tracker.detectCount(), 0);
    ASSERT_TRUE(tracker.init()) << "threads available again";
    EXPECT_EQ(processThreadCount(), threads + 1);
    tracker.shutdown();
    offline_host::destroy(input);
    helper.deleteVertexArray();
}

TEST_F(ThreadStart, InstanceCreationFails) {
    offline_host::PluginHost host;
    host.attach(plugMain, SetLogCallback);
    {
        NoNewThreads refuse;
        EXPECT_EQ(host.instantiate(64, 48), nullptr);
    }
    void* instance = host.instantiate(64, 48);
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(host.deinstantiate(instance));
    host.unload();
}

}  // namespace
