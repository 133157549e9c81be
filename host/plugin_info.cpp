/*
 * Fills the identity records the host reads through plain pointers, then publishes the finished
 * object in g_info, which currentPluginInfo hands out.
 */
#include "host/plugin_info.h"

namespace {
const PluginInfo* g_info = nullptr;

// Fixed-width fields: copy at most n characters, stopping after a NUL.
void copyFixed(char* dst, const char* src, int n) {
    // A text of n or more characters fills the field and gets no terminator: the 16 letters of
    // "Qivora Moravelle" take all 16 places.
    for (int i = 0; i < n; ++i) {
        dst[i] = src[i];
        if (src[i] == '\0') break;
    }
}
}  // namespace

PluginInfo::PluginInfo(PluginFactory factoryFn, const char* uniqueId, const char* name, ffgl::FFUInt32 apiMajor,
                       ffgl::FFUInt32 apiMinor, ffgl::FFUInt32 pluginMajor, ffgl::FFUInt32 pluginMinor,
                       ffgl::FFUInt32 pluginType, const char* desc, const char* aboutText)
    : makeInstance(factoryFn), description(desc ? desc : ""), about(aboutText ? aboutText : "") {
    infoRecord.APIMajorVersion = apiMajor;
    infoRecord.APIMinorVersion = apiMinor;
    copyFixed(infoRecord.PluginUniqueID, uniqueId, 4);
    copyFixed(infoRecord.PluginName, name, 16);
    infoRecord.PluginType = pluginType;
    extendedRecord.PluginMajorVersion = pluginMajor;
    extendedRecord.PluginMinorVersion = pluginMinor;
    // These pointers reach into the object's own strings, so they hold only while it lives and
    // stays where it is.
    extendedRecord.Description = description.c_str();
    extendedRecord.About = about.c_str();
    extendedRecord.FreeFrameExtendedDataSize = 0;
    extendedRecord.FreeFrameExtendedDataBlock = nullptr;
    g_info = this;
}

PluginInfo::~PluginInfo() {
    // Clears the pointer only if no later object has taken it over.
    if (g_info == this) g_info = nullptr;
}

const PluginInfo* currentPluginInfo() { return g_info; }
