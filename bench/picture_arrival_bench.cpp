// What a picture's arrival costs the host's frames: a 1280 x 720 effect frame
// with two faces drawn as "Custom Image" shapes, the host paced at 60 frames a
// second, while first a 2048 x 2048 JPEG and then a 120-frame GIF are chosen,
// loaded, uploaded and shown. Each frame is timed from processFrame to the
// end of its drawing (glFinish).
//
//   picture_arrival_bench [--gif-side N]
//
// Printed last, one line:
//   picture_arrival: median_ms A max_ms B ratio R quiet_ratio Q
// where Q is the slowest frame before any picture was chosen over the
// median: what the machine's own unevenness gives without a load.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "offline_host/host_gl.h"
#include "tests/effect/linked_plugin.h"
#include "tests/effect/moravelle_probe.h"
#include "tests/picture/picture_test_images.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kW = 1280, kH = 720;

// A photo-like still: smooth colour ramps with fine detail, so that the JPEG
// takes a real decode.
testimg::Bytes stillPixels(int side) {
    testimg::Bytes rgba(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(side) + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 255 / side);
            p[1] = static_cast<std::uint8_t>(y * 255 / side);
            p[2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
            p[3] = 255;
        }
    return rgba;
}

}  // namespace

int main(int argc, char** argv) {
    int gifSide = 512, jpegSide = 2048;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--gif-side") gifSide = std::max(16, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--jpeg-side") jpegSide = std::max(16, std::atoi(argv[i + 1]));
    }

    testimg::ScratchDir dir;
    const std::string jpeg = dir.write("arrival.jpg", testimg::encodeJpeg(jpegSide, jpegSide, stillPixels(jpegSide)));
    const std::string gif =
        dir.write("arrival.gif",
                  testimg::patternGif(gifSide, gifSide, 120, {255, 0, 0, 0, 255, 0, 0, 0, 255, 250, 250, 250},
                                      [](std::size_t p, int i) { return static_cast<std::uint8_t>((p / 5 + i) & 3); }));

    offline_host::GlContext context;
    if (!context.create()) {
        std::fprintf(stderr, "picture_arrival_bench: %s\n", context.error().c_str());
        return 1;
    }
    offline_host::PluginHost host;
    host.attach(plugMain, SetLogCallback);
    void* instance = host.instantiate(kW, kH);
    if (!instance) {
        std::fprintf(stderr, "picture_arrival_bench: no instance\n");
        return 1;
    }
    Moravelle& effect = effectOf(instance);
    effect.clock = SteppedClock::read;
    const std::vector<fx::FaceTrack> faces = {faceAt(0.3f, 0.45f, 0.16f, 0.3f), faceAt(0.7f, 0.5f, 0.14f, 0.26f)};
    effect.injectFaces(faces.data(), faces.size());
    host.setFloat(instance, host.paramIndex("Shape"), 9.0f);  // "Custom Image"
    const std::uint32_t imageFile = host.paramIndex("Image File");

    testimg::Bytes grey(static_cast<std::size_t>(kW) * kH * 4, 110);
    offline_host::HostTexture input = offline_host::makeTexture(kW, kH, grey.data());
    offline_host::HostTexture output = offline_host::makeTarget(kW, kH);

    std::vector<double> times;
    double worst = 0.0;
    std::string worstAt;
    std::map<std::string, double> worstOf;  // by phase
    const auto frame = [&](const char* phase) {
        SteppedClock::now += 1.0 / 60.0;
        const Clock::time_point start = Clock::now();
        host.processFrame(instance, input.texture, kW, kH, output.framebuffer);
        offline_host::finish();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        times.push_back(ms);
        worstOf[phase] = std::max(worstOf[phase], ms);
        if (ms > worst) {
            worst = ms;
            worstAt = std::string(phase) + " frame " + std::to_string(times.size());
        }
        // The rest of the host's 16.7 ms, in which the loading thread runs too.
        std::this_thread::sleep_until(start + std::chrono::microseconds(16667));
    };
    // Frames until the label shows the picture, then some more.
    const auto arrive = [&](const std::string& path, const std::string& shown, const char* phase) {
        host.setText(instance, imageFile, path.c_str());
        const Clock::time_point until = Clock::now() + std::chrono::seconds(60);
        while (host.displayName(instance, imageFile) != shown && Clock::now() < until) frame(phase);
        if (host.displayName(instance, imageFile) != shown) {
            std::fprintf(stderr, "picture_arrival_bench: %s never showed (%s)\n", phase,
                         host.displayName(instance, imageFile).c_str());
            std::exit(1);
        }
        for (int i = 0; i < 60; ++i) frame(phase);
    };

    for (int i = 0; i < 60; ++i) frame("before");
    arrive(jpeg, "Image File (" + std::to_string(jpegSide) + "x" + std::to_string(jpegSide) + ")", "jpeg");
    arrive(gif, "Image File (GIF 120 frames)", "gif");

    host.deinstantiate(instance);
    offline_host::destroy(input);
    offline_host::destroy(output);
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    std::printf("frames %zu; slowest: %s\n", times.size(), worstAt.c_str());
    for (const auto& [phase, ms] : worstOf) std::printf("  slowest frame %s: %.2f ms\n", phase.c_str(), ms);
    std::printf("picture_arrival: median_ms %.2f max_ms %.2f ratio %.2f quiet_ratio %.2f\n", median, worst,
                worst / median, worstOf["before"] / median);
    return 0;
}
