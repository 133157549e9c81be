// The host side of the plug-in interface: loads the built plug-in with the
// platform's loader and talks to it only through plugMain, with the
// standard's structures, the way a VJ host does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/ffgl.h"

namespace testhost {

struct ParamEvent {
    std::uint32_t index;
    std::uint64_t flags;
};

class PluginHost {
public:
    using PlugMain = ffgl::FFMixed(FF_CALL*)(ffgl::FFUInt32, ffgl::FFMixed, ffgl::FFInstanceID);
    using SetLogCallbackFn = void(FF_CALL*)(FFGLLogFunction);

    ~PluginHost();
    bool load(const std::string& path);
    // Talks to entry points linked into this program instead of a loaded
    // library, for tools and tests that also look inside the instances.
    void attach(PlugMain linkedPlugMain, SetLogCallbackFn linkedSetLogCallback);
    void unload();
    // Lets the library go without ending the plug-in first, as some hosts do.
    void unloadWithoutDeinitialise();
    const std::string& error() const { return lastError; }

    ffgl::FFMixed call(ffgl::FFUInt32 code, ffgl::FFMixed input, void* instance = nullptr) const;
    ffgl::FFMixed call(ffgl::FFUInt32 code, ffgl::FFUInt32 input, void* instance = nullptr) const;
    ffgl::FFMixed callPtr(ffgl::FFUInt32 code, const void* input, void* instance = nullptr) const;
    SetLogCallbackFn setLogCallback = nullptr;
    // Enter every frame with GL_INVALID_ENUM pending, as some real hosts do.
    bool leaveGlErrorPending = false;

    // Instance life cycle; instantiate answers null on FF_FAIL.
    void* instantiate(std::uint32_t width, std::uint32_t height) const;
    bool deinstantiate(void* instance) const;

    bool setFloat(void* instance, std::uint32_t index, float value) const;
    bool setText(void* instance, std::uint32_t index, const char* text) const;
    float getFloat(void* instance, std::uint32_t index) const;
    std::string getText(void* instance, std::uint32_t index) const;
    std::string display(void* instance, std::uint32_t index) const;
    std::string displayName(void* instance, std::uint32_t index) const;
    std::string group(std::uint32_t index) const;
    std::vector<ParamEvent> takeEvents(void* instance) const;
    std::uint32_t paramIndex(const char* name) const;  // 0xFFFFFFFF when absent

    bool setTime(void* instance, double seconds) const;
    bool setBeat(void* instance, float bpm, float barPhase) const;
    // One frame: input texture of the given size into the host framebuffer.
    bool processFrame(void* instance, std::uint32_t inputTexture, std::uint32_t width, std::uint32_t height,
                      std::uint32_t hostFramebuffer, std::uint32_t hardwareWidth = 0,
                      std::uint32_t hardwareHeight = 0) const;

private:
    void* library = nullptr;
    PlugMain plugMain = nullptr;
    std::string lastError;
};

// Where the build put the plug-in (set by CMake for tests and tools).
std::string defaultPluginPath();

}  // namespace testhost
