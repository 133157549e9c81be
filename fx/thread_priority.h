// Background work (loading a picture) yields the processor to the host's
// render thread and the driver's threads.
#pragma once

namespace fx::platform {

// Lowers the calling thread's priority for the rest of its life: ten nice
// steps on Linux (about a tenth of a core that a thread at normal priority
// also wants), THREAD_PRIORITY_LOWEST on Windows, the utility class on macOS.
// Not the idle classes: on a machine whose cores are all busy they stall a
// load for minutes. Does nothing where it is refused.
void lowerThisThreadPriority();

}  // namespace fx::platform
