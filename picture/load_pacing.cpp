#include "picture/load_pacing.h"

#include <chrono>
#include <thread>

namespace picture {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBurst = std::chrono::microseconds(2000);
// Rest per work: a half.
constexpr int kWorkPerRest = 2;
// Shorter rests are not asked of the timer; they add up until they are due.
constexpr auto kShortestRest = std::chrono::microseconds(1000);
// A rest that overran by more (a machine too busy to wake the thread, or one
// that slept) is not worked off unpaced beyond this: two Windows timer ticks.
constexpr auto kLongestOverrun = std::chrono::microseconds(32000);

}  // namespace

void LoadControl::pace() {
    paced = true;
    burstStart = Clock::now();
    budget = RestBudget();
}

bool LoadControl::keepGoing() {
    if (paced) {
        const Clock::time_point now = Clock::now();
        const Clock::duration worked = now - burstStart;
        if (worked >= kBurst) {
            burstStart = now;
            const Clock::duration rest = budget.restAfter(worked);
            if (rest > Clock::duration::zero()) {
                std::this_thread::sleep_for(rest);
                burstStart = Clock::now();
                budget.rested(burstStart - now);
            }
        }
    }
    return !cancelled();
}

RestBudget::Duration RestBudget::restAfter(Duration worked) {
    owed += worked / kWorkPerRest;
    return owed >= kShortestRest ? owed : Duration::zero();
}

void RestBudget::rested(Duration lasted) {
    owed -= lasted;
    if (owed < -Duration(kLongestOverrun)) owed = -Duration(kLongestOverrun);
}

}  // namespace picture
