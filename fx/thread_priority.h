// Background work (loading a picture) yields the processor to the host's
// render thread and the driver's threads: on a machine with few cores a
// decode at normal priority lengthens the host's frames while it runs.
#pragma once

namespace fx::platform {

// Lowers the calling thread's scheduling priority a little for the rest of
// its life (THREAD_PRIORITY_BELOW_NORMAL on Windows, five nice steps on
// Linux, the utility class on macOS). Does nothing where it is refused.
void lowerThisThreadPriority();

}  // namespace fx::platform
