#include "fx/thread_reaper.h"

#include <mutex>
#include <new>
#include <vector>

#include "fx/process_statics.h"

namespace fx {

namespace {

struct Reaper {
    std::mutex mutex;
    std::vector<ModuleThread> handed;  // the ended reaper among them, once a new one starts
    ModuleThread thread;
    bool running = false;  // its loop still takes what is handed

    // Freed only when the module unloads, and then every thread of it has
    // left its code (each holds the module to its end): let go, not waited for.
    ~Reaper() {
        for (ModuleThread& t : handed) t.letGo();
        thread.letGo();
    }
};

// Kept while a thread of the module runs (the reaper counts as one).
Reaper& reaper() {
    return keptObject<Reaper>([] { return new Reaper; });
}

void reaperLoop(Reaper& r) {
    // Declared first, so it ends last: after it, this thread touches nothing shared.
    struct Counted {
        ~Counted() { sharedUserEnds(); }
    } counted;
    std::unique_lock<std::mutex> lock(r.mutex);
    while (!r.handed.empty()) {
        ModuleThread t = std::move(r.handed.back());
        r.handed.pop_back();
        lock.unlock();
        t.join();
        lock.lock();
    }
    r.running = false;
}

// With the lock held: a reaper for what was just handed, unless one runs. The
// one before it has ended its loop; the new one joins it. False when no
// thread can be had.
bool keepReaperRunning(Reaper& r) {
    if (r.running) return true;
    if (r.thread.joinable()) r.handed.push_back(std::move(r.thread));  // room was reserved
    sharedUserStarts();  // counted before it starts: the reaper's record stays while it may run
    if (!r.thread.start([&r] { reaperLoop(r); })) {
        sharedUserEnds();
        return false;
    }
    r.running = true;
    return true;
}

}  // namespace

void reapLater(ModuleThread thread) {
    if (!thread.joinable()) return;
    if (releasedAtUnload()) {  // the reaper is gone with the module's statics
        thread.join();
        return;
    }
    Reaper& r = reaper();
    std::vector<ModuleThread> unjoined;  // what no reaper can take: joined here, the old way
    {
        std::lock_guard<std::mutex> hold(r.mutex);
        try {
            r.handed.reserve(r.handed.size() + 2);
            r.handed.push_back(std::move(thread));
            if (!keepReaperRunning(r)) unjoined.swap(r.handed);
        } catch (const std::bad_alloc&) {
        }
    }
    if (thread.joinable()) thread.join();
    for (ModuleThread& t : unjoined) t.join();
}

void joinStoppedThreads() {
    if (releasedAtUnload()) return;
    Reaper& r = reaper();
    ModuleThread reaperThread;
    {
        std::lock_guard<std::mutex> hold(r.mutex);
        reaperThread = std::move(r.thread);
    }
    // The reaper ends only once it has joined everything handed to it.
    reaperThread.join();
}

}  // namespace fx
