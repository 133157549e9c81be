#include "fx/thread_reaper.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

namespace fx {

namespace {

struct Reaper {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::thread> handed;
    bool quit = false;
    std::thread thread;
};

// Never destroyed: whatever the order of the exit handlers, the joins below
// still find it whole.
Reaper& reaper() {
    static Reaper* r = new Reaper;
    return *r;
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

// The library's unload, or the exit of a process that still has it loaded:
// no thread may outlive the code it runs.
struct JoinAtUnload {
    ~JoinAtUnload() { joinStoppedThreads(); }
} joinAtUnload;

}  // namespace

void reapLater(std::thread thread) {
    if (!thread.joinable()) return;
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
