/*
 * Measures elapsed time from an origin set on first use, and caches an environment override whose
 * positive values replace measured frame intervals in processFrame.
 */
#include "fx/frame_clock.h"

#include <chrono>
#include <cstdlib>
#include <mutex>

namespace fx {

namespace {
// Read once per process, whatever the variable holds; -1 when it is not set.
bool g_fixedStepRead = false;
double g_fixedStep = -1.0;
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
    if (!g_fixedStepRead) {
        const char* text = std::getenv("QIVORA_FIXED_DT");
        // Text that does not parse gives 0.0, which processFrame treats like the unset -1.0: no
        // fixed step.
        g_fixedStep = text ? std::atof(text) : -1.0;
        g_fixedStepRead = true;
    }
    return g_fixedStep;
}

void forgetFixedFrameStep() { g_fixedStepRead = false; }

}  // namespace fx
