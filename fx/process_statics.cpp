/*
 * Counts live threads and keeps a fixed table of release hooks, which a static object's destructor
 * runs at unload if the count is zero.
 */
#include "fx/process_statics.h"

#include <atomic>

namespace fx {

namespace {

constexpr int kMaxHooks = 16;

struct Hooks {
    std::atomic<int> count{0};
    std::atomic<void (*)()> hooks[kMaxHooks] = {};

    void add(void (*hook)()) {
        // fetch_add gives concurrent callers different slots; count can pass kMaxHooks, so size()
        // clamps it.
        const int i = count.fetch_add(1);
        if (i < kMaxHooks) hooks[i].store(hook);
    }
    int size() const { return count.load() < kMaxHooks ? count.load() : kMaxHooks; }
};

// Constant-initialised: usable from any static initialiser, in any order.
Hooks releases;
std::atomic<int> liveUsers{0};
std::atomic<bool> released{false};

struct AtUnload {
    ~AtUnload() {
        if (liveUsers.load() != 0) return;  // a quit with instances alive: leave everything
        released.store(true);
        // The null test covers a slot that was counted but not yet stored.
        for (int i = releases.size(); i-- > 0;)
            if (void (*hook)() = releases.hooks[i].load()) hook();
    }
} atUnload;

}  // namespace

void sharedUserStarts() { liveUsers.fetch_add(1); }
void sharedUserEnds() { liveUsers.fetch_sub(1); }
void atUnloadRelease(void (*release)()) { releases.add(release); }
bool releasedAtUnload() { return released.load(); }

}  // namespace fx
