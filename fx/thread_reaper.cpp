#include "fx/thread_reaper.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

#include "fx/process_statics.h"

namespace fx {

namespace {

struct Reaper {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::thread> handed;
    bool quit = false;
    std::thread thread;
};

void joinHandedThreads() { joinStoppedThreads(); }

// Kept to the end: whatever the order of the exit handlers, the joins below
// still find it whole; the unload joins everything handed to it first.
Reaper& reaper() {
    return keptObject<Reaper>([] {
        atUnloadJoin(joinHandedThreads);
        return new Reaper;
    });
}

void reaperLoop(Reaper& r) {
    std::unique_lock<std::mutex> lock(r.mutex);
    for (;;) {
        r.wake.wait(lock, [&r] { return r.quit || !r.handed.empty(); });
        if (r.handed.empty()) return;  // asked to quit, and every thread joined
        std::thread t = std::move(r.handed.back());
        r.handed.pop_back();
        lock.unlock();
        t.join();
        lock.lock();
    }
}

}  // namespace

void reapLater(std::thread thread) {
    if (!thread.joinable()) return;
    if (releasedAtUnload()) {  // the reaper is gone with the library's statics
        thread.join();
        return;
    }
    Reaper& r = reaper();
    {
        std::lock_guard<std::mutex> hold(r.mutex);
        try {
            if (!r.thread.joinable()) {
                r.quit = false;
                r.thread = std::thread(reaperLoop, std::ref(r));
            }
            r.handed.push_back(std::move(thread));
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
    }
    if (thread.joinable()) {
        thread.join();  // no reaper to be had: the old way, waiting here
        return;
    }
    r.wake.notify_one();
}

void joinStoppedThreads() {
    if (releasedAtUnload()) return;
    Reaper& r = reaper();
    std::thread reaperThread;
    {
        std::lock_guard<std::mutex> hold(r.mutex);
        r.quit = true;
        reaperThread = std::move(r.thread);
    }
    r.wake.notify_all();
    // The reaper ends only once it has joined everything handed to it.
    if (reaperThread.joinable()) reaperThread.join();
}

}  // namespace fx
