#include "fx/face/face_sync_mode.h"

#include <cstdlib>

namespace fx {

namespace {
// -1 until read; only the render thread asks.
int g_syncMode = -1;
}  // namespace

bool faceSyncRequested(const char* value) { return value && value[0] == '1'; }

bool faceSyncMode() {
    if (g_syncMode < 0) g_syncMode = faceSyncRequested(std::getenv("QIVORA_FACE_SYNC")) ? 1 : 0;
    return g_syncMode == 1;
}

}  // namespace fx
