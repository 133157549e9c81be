// Threads that run this module's code keep the module loaded while they do.
// A host may unload the plug-in (FreeLibrary, dlclose) without ending it
// first, while a removed instance's worker still finishes a pass: the module
// then stays mapped until the last of its threads has left its code, and the
// host's call returns at once. The unload itself (static destructors, DllMain)
// thus never has a thread of ours to wait for, and must not wait: Windows runs
// it under the loader lock, which an ending thread needs.
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <utility>

namespace fx {

class ModuleThread {
public:
    ModuleThread() = default;
    ModuleThread(ModuleThread&& other) noexcept { *this = std::move(other); }
    ModuleThread& operator=(ModuleThread&& other) noexcept {
        if (started) std::terminate();  // as std::thread: a running thread is never dropped
        native = other.native;
        started = std::exchange(other.started, false);
        return *this;
    }
    ModuleThread(const ModuleThread&) = delete;
    ModuleThread& operator=(const ModuleThread&) = delete;
    ~ModuleThread() {
        if (started) std::terminate();
    }

    // Runs `body()` on a new thread that holds a reference to this module
    // from before it starts until its very last instruction. False when no
    // thread or no memory can be had; nothing runs then.
    template <typename Body>
    bool start(Body body) {
        Task* task = new (std::nothrow) Bound<Body>(std::move(body));
        return task && launch(task);
    }
    bool joinable() const { return started; }
    void join();
    // Gives up a thread that has left this module's code, without waiting:
    // for the module's unload, when every such thread has.
    void letGo();

    // The new thread's part, called by the platform's thread entry: runs the
    // task handed to `launch` and deletes it.
    static void runTask(void* task);

private:
    struct Task {
        virtual ~Task() = default;
        virtual void run() = 0;
    };
    template <typename Body>
    struct Bound final : Task {
        explicit Bound(Body&& b) : body(std::move(b)) {}
        void run() override { body(); }
        Body body;
    };
    // Takes the module reference, starts the thread and hands it `task`
    // (deleted by the thread); on failure deletes it and lets the reference go.
    bool launch(Task* task);

    std::uintptr_t native = 0;  // the thread's handle or pthread_t
    bool started = false;
};

}  // namespace fx
