// Threads that have been told to end are handed here instead of being joined
// where they were stopped: a worker may be in the middle of a long pass, and
// the render thread must not wait it out. One process-wide reaper thread joins
// them as they finish; nothing is ever detached.
#pragma once

#include <thread>

namespace fx {

// Takes a thread that has been asked to end and will end on its own. Never
// waits for it, unless no reaper thread can be had: then it is joined here.
void reapLater(std::thread thread);

// Joins every thread handed over so far, and the reaper itself. Waits; for
// the library's unload and for tests that count threads. A later reapLater
// starts a new reaper.
void joinStoppedThreads();

}  // namespace fx
