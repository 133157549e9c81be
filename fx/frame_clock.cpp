#include "fx/frame_clock.h"

#include <chrono>
#include <cstdlib>
#include <mutex>

namespace fx {

namespace {
// -2: not read yet; -1: not set.
double g_fixedStep = -2.0;
}  // namespace

double steadySeconds() {
    using clock = std::chrono::steady_clock;
    static std::once_flag once;
    static clock::time_point origin;
    std::call_once(once, [] { origin = clock::now(); });
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - origin).count();
    return static_cast<double>(ns) * 1e-9;
}

double fixedFrameStep() {
    if (g_fixedStep == -2.0) {
        const char* text = std::getenv("QIVORA_FIXED_DT");
        g_fixedStep = text ? std::atof(text) : -1.0;
    }
    return g_fixedStep;
}

void forgetFixedFrameStep() { g_fixedStep = -2.0; }

}  // namespace fx
