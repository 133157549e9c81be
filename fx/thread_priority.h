// Background work (loading a picture) yields the processor to the host's
// render thread and the driver's threads.
#pragma once

namespace fx::platform {

// Puts the calling thread, for the rest of its life, in the class that runs
// when nothing else wants the processor: SCHED_IDLE on Linux (or five nice
// steps down where that is refused), THREAD_PRIORITY_IDLE on Windows, the
// background class on macOS. Such a thread still gets a small share of a
// busy machine (Linux gives it a sliver, Windows lifts starved threads every
// few seconds), so a load there is slow rather than stopped.
void lowerThisThreadPriority();

}  // namespace fx::platform
