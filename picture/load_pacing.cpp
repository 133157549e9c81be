#include "picture/load_pacing.h"

#include <atomic>
#include <chrono>
#include <cstddef>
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

// One slot for each thread that paces its loads; an instance runs one load at
// a time, so a thread that finds no free slot (a host with very many
// instances loading at once) just loads unpaced. A table keyed by thread id
// rather than a thread_local variable: a thread-local variable in this module,
// which hosts load at run time, made LeakSanitizer's thread tracer fault when
// a host that had loaded it exited.
struct Slot {
    std::atomic<std::thread::id> owner{};
    Clock::time_point burstStart{};  // only its owner touches these
    RestBudget budget;
};
constexpr std::size_t kSlots = 32;
Slot g_slots[kSlots];

Slot* slotOfThisThread(std::thread::id me) {
    for (Slot& s : g_slots)
        if (s.owner.load(std::memory_order_acquire) == me) return &s;
    return nullptr;
}

}  // namespace

void paceLoadingOnThisThread(bool on) {
    const std::thread::id me = std::this_thread::get_id();
    Slot* mine = slotOfThisThread(me);
    if (!on) {
        if (mine) mine->owner.store(std::thread::id(), std::memory_order_release);
        return;
    }
    for (std::size_t i = 0; !mine && i < kSlots; ++i) {
        std::thread::id none;
        if (g_slots[i].owner.compare_exchange_strong(none, me, std::memory_order_acq_rel)) mine = &g_slots[i];
    }
    if (mine) {
        mine->burstStart = Clock::now();
        mine->budget = RestBudget();
    }
}

void restIfLoadBurstIsOver() {
    Slot* mine = slotOfThisThread(std::this_thread::get_id());
    if (!mine) return;
    const Clock::time_point now = Clock::now();
    const Clock::duration worked = now - mine->burstStart;
    if (worked < kBurst) return;
    mine->burstStart = now;
    const Clock::duration rest = mine->budget.restAfter(worked);
    if (rest <= Clock::duration::zero()) return;
    std::this_thread::sleep_for(rest);
    mine->burstStart = Clock::now();
    mine->budget.rested(mine->burstStart - now);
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
