// Render-thread cost of the picture side in frames where nothing changes: the
// effect's updatePicture with no picture, a failed path, a still and a playing GIF.
//
//   build-pic/bench/picture_update_bench [calls]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "effect/moravelle.h"
#include "fx/gl_loader.h"
#include "offline_host/gl_context.h"
#include "tests/picture/picture_test_images.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string label(Moravelle& m) { return m.displayName(static_cast<std::uint32_t>(m.pImageFile)); }

// Sets the path and runs frames until the label leaves its loading text. A failed load ends the
// wait too, which is how the missing file counts as shown. Gives up after 4000 waits of 5 ms,
// about 20 seconds.
bool show(Moravelle& m, const std::string& text) {
    m.setTextParameter(static_cast<std::uint32_t>(m.pImageFile), text.c_str());
    for (int i = 0; i < 4000; ++i) {
        m.updatePicture(1.0f / 60.0f);
        if (label(m) != "Image File (loading...)") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Mean time of a call, loop included. The clock handed in advances 1/60 s a call, so a GIF plays
// on during the measurement.
double nsPerCall(Moravelle& m, long calls) {
    const Clock::time_point t0 = Clock::now();
    for (long i = 0; i < calls; ++i) m.updatePicture(1.0f / 60.0f);
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / static_cast<double>(calls);
}

}  // namespace

int main(int argc, char** argv) {
    // At least one call, because nsPerCall divides by the count.
    const long calls = argc > 1 ? std::max(1L, std::atol(argv[1])) : 2000000;
    offline_host::GlContext context;
    // The functions are loaded only once the context exists; 0 means success.
    if (!context.create() || fx::loadGLFunctions() != 0) {
        std::fprintf(stderr, "no OpenGL 4.1 context: %s\n", context.error().c_str());
        return 1;
    }
    testimg::ScratchDir dir;
    std::vector<testimg::GifFrame> frames;
    for (int i = 0; i < 120; ++i) {
        testimg::GifFrame f;
        f.width = f.height = 16;
        f.indices.assign(256, static_cast<std::uint8_t>(i & 3));
        // Delays run 3 to 7 and repeat, 600 hundredths in all: one round of the GIF takes 6
        // seconds, or about 360 calls.
        f.delayCs = 3 + i % 5;
        frames.push_back(std::move(f));
    }
    const std::string gif =
        dir.write("anim.gif", testimg::encodeGif(16, 16, {255, 0, 0, 0, 255, 0, 0, 0, 255}, frames));
    const std::string png = dir.write("still.png", testimg::encodePng(64, 48, testimg::Bytes(64 * 48 * 4, 200)));

    Moravelle effect;
    if (!effect.initGL({0, 0, 64, 64})) return 1;
    std::printf("updatePicture in frames without a change, %ld calls each\n", calls);
    // One call outside the timing, so that first-call work stays out of the figure.
    effect.updatePicture(0.0f);
    std::printf("  %-28s %6.1f ns\n", "no picture", nsPerCall(effect, calls));
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"failed path", dir.path() + "/missing.png"}, {"still picture", png}, {"GIF of 120 frames playing", gif}};
    // One effect goes through the cases in turn, and show waits out each load before the timing
    // starts.
    for (const auto& c : cases) {
        if (!show(effect, c.text)) return 1;
        std::printf("  %-28s %6.1f ns   (%s)\n", c.name, nsPerCall(effect, calls), label(effect).c_str());
    }
    // Done while the context still exists.
    effect.deinitGL();
    return 0;
}
