// The plug-in's identity records and its instance factory, registered when
// the library is loaded: every instance is the Moravelle effect behind the
// host's instance interface.
#include <memory>
#include <new>

#include "effect/moravelle.h"
#include "host/fx_instance.h"
#include "host/plugin_info.h"
#include "qm_version.h"

namespace {

ffgl::FFUInt32 makeMoravelle(CFFGLPlugin** instance) {
    std::unique_ptr<fx::FxPlugin> effect(new (std::nothrow) Moravelle());
    *instance = effect ? new (std::nothrow) FxInstance(std::move(effect)) : nullptr;
    return *instance ? ffgl::FF_SUCCESS : ffgl::FF_FAIL;
}

// API 2.1; the plug-in's major and minor version are the project's, as in the
// effect's identity.
PluginInfo g_pluginInfo(makeMoravelle, "QVMR", "Qivora Moravelle", 2, 1, QM_VERSION_MAJOR, QM_VERSION_MINOR,
                        ffgl::FF_EFFECT,
                        "Glowing 3D hearts, stars, flowers or notes circle every face automatically: halo, "
                        "crown, orbit, float-up and beat burst.",
                        "Kavari - Qivora");

}  // namespace
