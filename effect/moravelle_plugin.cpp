// The plug-in's identity records and its instance factory, registered when
// the library is loaded.
#include <new>

#include "effect/moravelle.h"
#include "effect/shape_program_share.h"
#include "host/plugin_info.h"
#include "qm_version.h"

namespace {

ffgl::FFUInt32 makeMoravelle(CFFGLPlugin** instance) {
    *instance = new (std::nothrow) Moravelle();
    return *instance ? ffgl::FF_SUCCESS : ffgl::FF_FAIL;
}

// The host ends the plug-in: the shape builds kept for the next instance go
// now where their context is current, or else with their context.
ffgl::FFUInt32 endMoravelle() {
    moravelle::ShapeProgramShare::releaseKept();
    return ffgl::FF_SUCCESS;
}

// API 2.1; the plug-in's major and minor version are the project's, as in the
// effect's identity.
PluginInfo g_pluginInfo(makeMoravelle, "QVMR", "Qivora Moravelle", 2, 1, QM_VERSION_MAJOR, QM_VERSION_MINOR,
                        ffgl::FF_EFFECT,
                        "Glowing 3D hearts, stars, flowers or notes circle every face automatically: halo, "
                        "crown, orbit, float-up and beat burst.",
                        "Kavari - Qivora");

[[maybe_unused]] const bool g_hooksSet = (g_pluginInfo.endHook = endMoravelle, true);

}  // namespace
