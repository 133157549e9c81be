/*
 * Drives an FFGL plug-in from the host side: each request becomes a code plus one FFMixed value,
 * passed through the plugMain pointer. load() or attach() must come first to set that pointer; an
 * instance from instantiate() is then handed back with the requests that concern it. Structures
 * are passed by address from the stack, so they hold only for the length of the call. unload()
 * ends the plug-in before its library closes, and the destructor does the same.
 */
#include "tools/testhost/ffgl_host.h"

#include "tools/testhost/host_gl.h"

#include <dlfcn.h>

#include <cstring>

using namespace ffgl;

namespace testhost {

PluginHost::~PluginHost() { unload(); }

bool PluginHost::load(const std::string& path) {
    unload();
    // RTLD_NOW resolves the library's undefined symbols here, so a missing one fails the load
    // instead of a later call. RTLD_LOCAL keeps its symbols out of the lookup for libraries loaded
    // afterwards.
    library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* e = dlerror();
        lastError = e ? e : "dlopen failed";
        return false;
    }
    plugMain = reinterpret_cast<PlugMain>(dlsym(library, "plugMain"));
    setLogCallback = reinterpret_cast<SetLogCallbackFn>(dlsym(library, "SetLogCallback"));
    if (!plugMain || !setLogCallback) {
        lastError = "the library does not export plugMain and SetLogCallback";
        unload();
        return false;
    }
    return true;
}

// library stays null here, so a later unload() ends the plug-in but closes nothing.
void PluginHost::attach(PlugMain linkedPlugMain, SetLogCallbackFn linkedSetLogCallback) {
    unload();
    plugMain = linkedPlugMain;
    setLogCallback = linkedSetLogCallback;
}

void PluginHost::unload() {
    // Hosts end the plug-in's process-wide state before letting it go.
    if (plugMain) plugMain(FF_DEINITIALISE, mixedU32(0), nullptr);
    unloadWithoutDeinitialise();
}

void PluginHost::unloadWithoutDeinitialise() {
    if (library) dlclose(library);
    // Clearing the pointers makes a repeated unload do nothing, which load(), attach() and the
    // destructor count on.
    library = nullptr;
    plugMain = nullptr;
    setLogCallback = nullptr;
}

FFMixed PluginHost::call(FFUInt32 code, FFMixed input, void* instance) const { return plugMain(code, input, instance); }

FFMixed PluginHost::call(FFUInt32 code, FFUInt32 input, void* instance) const {
    return plugMain(code, mixedU32(input), instance);
}

FFMixed PluginHost::callPtr(FFUInt32 code, const void* input, void* instance) const {
    return plugMain(code, mixedPtr(input), instance);
}

void* PluginHost::instantiate(std::uint32_t width, std::uint32_t height) const {
    FFGLViewportStruct vp{0, 0, width, height};
    FFMixed r = callPtr(FF_INSTANTIATE_GL, &vp);
    // FFMixed keeps a 32-bit code and a pointer in the same storage. The low half of a real
    // address may happen to equal FF_FAIL, so the answer counts as a failure only when the upper
    // half is zero too.
    if (r.UIntValue == FF_FAIL && (reinterpret_cast<std::uintptr_t>(r.PointerValue) >> 32) == 0) return nullptr;
    return r.PointerValue;
}

bool PluginHost::deinstantiate(void* instance) const {
    return call(FF_DEINSTANTIATE_GL, 0u, instance).UIntValue == FF_SUCCESS;
}

bool PluginHost::setFloat(void* instance, std::uint32_t index, float value) const {
    SetParameterStruct s{};
    s.ParameterNumber = index;
    s.NewParameterValue = mixedFloat(value);
    return callPtr(FF_SET_PARAMETER, &s, instance).UIntValue == FF_SUCCESS;
}

bool PluginHost::setText(void* instance, std::uint32_t index, const char* text) const {
    SetParameterStruct s{};
    s.ParameterNumber = index;
    s.NewParameterValue = mixedPtr(text);
    return callPtr(FF_SET_PARAMETER, &s, instance).UIntValue == FF_SUCCESS;
}

float PluginHost::getFloat(void* instance, std::uint32_t index) const {
    return floatOf(call(FF_GET_PARAMETER, index, instance));
}

std::string PluginHost::getText(void* instance, std::uint32_t index) const {
    const char* t = static_cast<const char*>(call(FF_GET_PARAMETER, index, instance).PointerValue);
    // The text is copied into the returned string, so the result does not depend on how long the
    // plug-in keeps its own buffer. Null becomes an empty string.
    return t ? t : "";
}

std::string PluginHost::display(void* instance, std::uint32_t index) const {
    const char* t = static_cast<const char*>(call(FF_GET_PARAMETER_DISPLAY, index, instance).PointerValue);
    return t ? t : "";
}

namespace {
std::string copiedText(const PluginHost& host, FFUInt32 code, void* instance, std::uint32_t index) {
    char buffer[512] = {};
    // The plug-in is told 511 bytes, one fewer than the zeroed buffer holds, so text kept within
    // that limit still ends in a zero.
    GetStringStruct s{index, buffer, sizeof buffer - 1};
    if (host.callPtr(code, &s, instance).UIntValue != FF_SUCCESS) return "<fail>";
    return buffer;
}
}  // namespace

std::string PluginHost::displayName(void* instance, std::uint32_t index) const {
    return copiedText(*this, FF_GET_PARAMETER_DISPLAY_NAME, instance, index);
}

std::string PluginHost::group(std::uint32_t index) const {
    return copiedText(*this, FF_GET_PARAMETER_GROUP, nullptr, index);
}

std::vector<ParamEvent> PluginHost::takeEvents(void* instance) const {
    // Asks twice: the first call passes no array and learns the count, the second gets room for
    // that many records. With nothing pending the second call is skipped.
    GetParamEventsStruct s{0, nullptr};
    if (callPtr(FF_GET_PARAMETER_EVENTS, &s, instance).UIntValue != FF_SUCCESS) return {};
    std::vector<ParamEventStruct> records(s.numEvents);
    s.events = records.data();
    if (s.numEvents == 0 || callPtr(FF_GET_PARAMETER_EVENTS, &s, instance).UIntValue != FF_SUCCESS) return {};
    std::vector<ParamEvent> out;
    for (FFUInt32 i = 0; i < s.numEvents; ++i) out.push_back({records[i].ParameterNumber, records[i].eventFlags});
    return out;
}

std::uint32_t PluginHost::paramIndex(const char* name) const {
    const FFUInt32 n = call(FF_GET_NUM_PARAMETERS, 0u).UIntValue;
    // The FF_FAIL test keeps a failed count from being used as a number of parameters. Names must
    // match exactly, and the first match wins.
    for (FFUInt32 i = 0; i < n && n != FF_FAIL; ++i) {
        const char* p = static_cast<const char*>(call(FF_GET_PARAMETER_NAME, i).PointerValue);
        if (p && std::strcmp(p, name) == 0) return i;
    }
    return 0xFFFFFFFFu;
}

bool PluginHost::setTime(void* instance, double seconds) const {
    return callPtr(FF_SET_TIME, &seconds, instance).UIntValue == FF_SUCCESS;
}

bool PluginHost::setBeat(void* instance, float bpm, float barPhase) const {
    SetBeatinfoStruct s{bpm, barPhase};
    return callPtr(FF_SET_BEATINFO, &s, instance).UIntValue == FF_SUCCESS;
}

bool PluginHost::processFrame(void* instance, std::uint32_t inputTexture, std::uint32_t width, std::uint32_t height,
                              std::uint32_t hostFramebuffer, std::uint32_t hardwareWidth,
                              std::uint32_t hardwareHeight) const {
    // A hardware size of 0 stands for the picture size, so a 1920x1080 frame with the defaults
    // describes a texture without padding.
    FFGLTextureStruct texture{width, height, hardwareWidth ? hardwareWidth : width,
                              hardwareHeight ? hardwareHeight : height, inputTexture};
    FFGLTextureStruct* inputs[1] = {&texture};
    ProcessOpenGLStruct frame{1, inputs, hostFramebuffer};
    // Comes last before the call, so that the error is still pending when the plug-in is entered.
    if (leaveGlErrorPending) leaveHostGlError();
    return callPtr(FF_PROCESS_OPENGL, &frame, instance).UIntValue == FF_SUCCESS;
}

std::string defaultPluginPath() {
#ifdef QM_PLUGIN_PATH
    return QM_PLUGIN_PATH;
#else
    // A relative path, so it is found only when the working directory is the one that holds build.
    return "build/QivoraMoravelle.so";
#endif
}

}  // namespace testhost
