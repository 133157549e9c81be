// The plug-in's identity records and its instance factory, registered when
// the library is loaded.
#include <new>

#include "effect/moravelle.h"
#include "host/plugin_info.h"

namespace {

ffgl::FFUInt32 makeMoravelle(CFFGLPlugin** instance) {
    *instance = new (std::nothrow) Moravelle();
    return *instance ? ffgl::FF_SUCCESS : ffgl::FF_FAIL;
}

// API 2.1; plug-in version 1.1, as the effect's identity ("1.1.0") says.
const PluginInfo g_pluginInfo(makeMoravelle, "QVMR", "Qivora Moravelle", 2, 1, 1, 1, ffgl::FF_EFFECT,
                              "Glowing 3D hearts, stars, flowers or notes circle every face automatically: halo, "
                              "crown, orbit, float-up and beat burst.",
                              "Kavari - Qivora");

}  // namespace
