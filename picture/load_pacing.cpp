#include "picture/load_pacing.h"

#include <chrono>
#include <thread>

namespace picture {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBurst = std::chrono::microseconds(2000);
constexpr int kRestPerBurst = 2;

struct Pacing {
    bool on = false;
    Clock::time_point burstStart;
};

thread_local Pacing t_pacing;

}  // namespace

void paceLoadingOnThisThread(bool on) {
    t_pacing.on = on;
    t_pacing.burstStart = Clock::now();
}

void restIfLoadBurstIsOver() {
    if (!t_pacing.on) return;
    const Clock::duration worked = Clock::now() - t_pacing.burstStart;
    if (worked < kBurst) return;
    std::this_thread::sleep_for(worked * kRestPerBurst);
    t_pacing.burstStart = Clock::now();
}

}  // namespace picture
