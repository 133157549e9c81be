// Process-wide objects that threads of the plug-in share (the detector, its
// weights and lock, the thread reaper) must outlive every such thread. A host
// may quit with instances alive, and then their workers go on detecting while
// the exit handlers run: those objects must not be destroyed. When the module
// unloads, its threads have all ended (each keeps it loaded while it runs,
// module_thread.h): then they are freed, so that loading and unloading the
// plug-in again and again leaks nothing. Nothing here waits: the unload may
// run under a loader lock.
#pragma once

namespace fx {

// Brackets the life of a thread that may touch process-wide objects. Counted
// from before the thread is started (so one that has not yet run counts) to
// its very end.
void sharedUserStarts();
void sharedUserEnds();

// Called once per object when it is made. At the library's unload (or the end
// of a program that links it), if no counted thread is alive, the `release`
// hooks run, newest first. Does not allocate.
void atUnloadRelease(void (*release)());

// True once the release hooks have run: what they freed is not made again.
bool releasedAtUnload();

}  // namespace fx

namespace fx {

template <typename T, typename Tag>
struct KeptObject {
    static inline T* object = nullptr;
    static void release() {
        delete object;
        object = nullptr;
    }
};

// The object `make()` answers, made on first use (thread-safely), never
// destroyed while a counted thread may use it, freed at unload otherwise.
// Every call site passes its own lambda, and so gets its own object.
template <typename T, typename Make>
T& keptObject(Make make) {
    static T* const object = [&] {
        T* made = make();
        KeptObject<T, Make>::object = made;
        atUnloadRelease(&KeptObject<T, Make>::release);
        return made;
    }();
    return *object;
}

}  // namespace fx
