// What removing an effect costs the host's frame: instances on a photo of
// faces, each removed while its worker is inside a detection pass (and a
// second instance holds the detector too). Times the de-instantiate call only.
//
//   deinstantiate_bench [--runs N]
//
// The instances of one context share the shape program, which the last one
// out deletes: removing that one is timed apart (its worker is inside a pass
// too), on the line before the last.
//
// Printed last, three lines (the first: what instantiating cost):
//   instantiate: building_ms C first_median_ms A second_median_ms B
//   deinstantiate_last: runs N median_ms A max_ms B
//   deinstantiate: runs N median_ms A max_ms B
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "offline_host/host_gl.h"
#include "tests/effect/linked_plugin.h"
#include "tests/face/face_photos.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 20;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));

    facetest::Photo photo;
    std::string error;
    if (!facetest::loadPhoto(std::string(QM_PHOTO_DIR) + "/sample1.jpg", QM_TRUTH_JSON, photo, error)) {
        std::fprintf(stderr, "deinstantiate_bench: %s\n", error.c_str());
        return 1;
    }
    offline_host::GlContext context;
    if (!context.create()) {
        std::fprintf(stderr, "deinstantiate_bench: %s\n", context.error().c_str());
        return 1;
    }
    offline_host::PluginHost host;
    host.attach(plugMain, SetLogCallback);
    const int w = photo.picture.width, h = photo.picture.height;
    offline_host::HostTexture input = offline_host::makeTexture(w, h, photo.picture.rgba.data());
    offline_host::HostTexture output = offline_host::makeTarget(w, h);
    const auto frame = [&](void* instance) {
        SteppedClock::now += 1.0 / 60.0;
        host.processFrame(instance, input.texture, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                          output.framebuffer);
    };
    const auto open = [&] {
        void* instance = host.instantiate(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
        if (!instance) return instance;
        effectOf(instance).clock = SteppedClock::read;
        host.setFloat(instance, host.paramIndex("Detection Size"), 2.0f);  // the longest passes
        return instance;
    };

    std::vector<double> times, lastTimes, firstOpenTimes, secondOpenTimes;
    for (int run = 0; run < runs; ++run) {
        const auto startFirst = Clock::now();
        void* other = open();
        firstOpenTimes.push_back(msSince(startFirst));
        const auto startSecond = Clock::now();
        void* removed = open();
        secondOpenTimes.push_back(msSince(startSecond));
        if (!other || !removed) {
            std::fprintf(stderr, "deinstantiate_bench: no instance\n");
            return 1;
        }
        // Frames until both workers have a picture; the second waits for the
        // first in the detector or is inside its own pass.
        const auto until = Clock::now() + std::chrono::seconds(30);
        while (!(effectOf(removed).tracker.detecting() && effectOf(other).tracker.detecting()) &&
               Clock::now() < until) {
            frame(other);
            frame(removed);
            offline_host::finish();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // well inside the pass
        const auto start = Clock::now();
        host.deinstantiate(removed);
        times.push_back(msSince(start));
        // The one left: running frames alone until its worker is in a pass.
        const auto untilOther = Clock::now() + std::chrono::seconds(30);
        do {
            frame(other);
            offline_host::finish();
        } while (!effectOf(other).tracker.detecting() && Clock::now() < untilOther);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto startLast = Clock::now();
        host.deinstantiate(other);
        lastTimes.push_back(msSince(startLast));
        std::printf("run %d: %.3f ms, the last one %.3f ms\n", run, times.back(), lastTimes.back());
    }
    offline_host::destroy(input);
    offline_host::destroy(output);
    std::sort(times.begin(), times.end());
    std::sort(lastTimes.begin(), lastTimes.end());
    const double buildingMs = firstOpenTimes.front();
    std::sort(firstOpenTimes.begin(), firstOpenTimes.end());
    std::sort(secondOpenTimes.begin(), secondOpenTimes.end());
    // What adding an effect costs the host's frame: the first instance of a
    // run builds the shape program, the second shares it.
    std::printf("instantiate: building_ms %.3f first_median_ms %.3f second_median_ms %.3f\n", buildingMs,
                firstOpenTimes[runs / 2], secondOpenTimes[runs / 2]);
    std::printf("deinstantiate_last: runs %d median_ms %.3f max_ms %.3f\n", runs, lastTimes[lastTimes.size() / 2],
                lastTimes.back());
    std::printf("deinstantiate: runs %d median_ms %.3f max_ms %.3f\n", runs, times[times.size() / 2], times.back());
    return 0;
}
