// QIVORA_FACE_SYNC: detection on the render thread, in the frame of its
// capture, instead of on a worker. For tests and for checking a host's
// pictures frame by frame; it stalls the host.
#pragma once

namespace fx {

// True for a value whose first character is "1".
bool faceSyncRequested(const char* value);

// The variable, read the first time it is asked for in the process; later
// changes of the environment have no effect.
bool faceSyncMode();

}  // namespace fx
