// Threads that have been told to end are handed here instead of being joined
// where they were stopped: a worker may be in the middle of a long pass, and
// the render thread must not wait it out. A reaper thread joins them as they
// finish, and ends once it has none left; nothing is detached while it runs.
#pragma once

#include "fx/module_thread.h"

namespace fx {

// Takes a thread that has been asked to end and will end on its own. Never
// waits for it, unless no reaper thread can be had: then it is joined here.
void reapLater(ModuleThread thread);

// Joins every thread handed over so far, and the reaper itself. Waits; for
// the plug-in's end (the host's deinitialise) and for tests that count
// threads. Never called while the module unloads: it waits for nothing then.
void joinStoppedThreads();

}  // namespace fx
