// The plug-in's identity records and instance factory, built once when the
// library is loaded by one static PluginInfo object.
#pragma once

#include <string>

#include "host/ffgl.h"

class CFFGLPlugin;

using PluginFactory = ffgl::FFUInt32 (*)(CFFGLPlugin** instance);

class PluginInfo {
public:
    PluginInfo(PluginFactory factory, const char* uniqueId, const char* name, ffgl::FFUInt32 apiMajor,
               ffgl::FFUInt32 apiMinor, ffgl::FFUInt32 pluginMajor, ffgl::FFUInt32 pluginMinor,
               ffgl::FFUInt32 pluginType, const char* description, const char* about);
    ~PluginInfo();
    PluginInfo(const PluginInfo&) = delete;
    PluginInfo& operator=(const PluginInfo&) = delete;

    const ffgl::PluginInfoStruct* info() const { return &infoRecord; }
    const ffgl::PluginExtendedInfoStruct* extendedInfo() const { return &extendedRecord; }
    PluginFactory factory() const { return makeInstance; }

    // Optional process-wide start hook, run when the host initialises the plug-in.
    ffgl::FFUInt32 (*startHook)() = nullptr;

private:
    PluginFactory makeInstance;
    ffgl::PluginInfoStruct infoRecord{};
    ffgl::PluginExtendedInfoStruct extendedRecord{};
    std::string description, about;
};

// The one information object of the process; null before it is constructed
// and after it is destroyed.
const PluginInfo* currentPluginInfo();
