// The two exported entry points and the dispatch of the host's codes.
// All calls come from the host's render thread; process-wide state here is
// deliberately unlocked.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "fx/gl_loader.h"
#include "fx/thread_reaper.h"
#include "host/ffgl.h"
#include "host/ffgl_plugin.h"
#include "host/plugin_info.h"

using namespace ffgl;

namespace {

// The prototype, once made, lives until the library is unloaded, whatever
// codes 2 and 34 the host sends: hosts keep pointers to the texts it answered
// (names, default texts, option labels, extensions) and use them long after,
// and live instances take their parameter types from it.
std::unique_ptr<CFFGLPlugin> g_prototype;
FFGLLogFunction g_logFunction = nullptr;

const FFMixed kFail = mixedU32(FF_FAIL);
const FFMixed kSuccess = mixedU32(FF_SUCCESS);
const FFMixed kNull = mixedPtr(nullptr);

FFUInt32 initialise() {
    const PluginInfo* info = currentPluginInfo();
    if (!info) return FF_FAIL;
    if (info->startHook) {
        FFUInt32 r = info->startHook();
        if (r != FF_SUCCESS) return r;
    }
    if (g_prototype) return FF_SUCCESS;
    CFFGLPlugin* made = nullptr;
    if (info->factory()(&made) != FF_SUCCESS || !made) {
        delete made;
        return FF_FAIL;
    }
    g_prototype.reset(made);
    return FF_SUCCESS;
}

FFUInt32 deinitialise() {
    const PluginInfo* info = currentPluginInfo();
    if (!info) return FF_FAIL;
    // The host is about to unload the library: every stopped thread is
    // joined here, so that the unload finds none still holding the module.
    // The unload itself never waits (some loaders hold a lock that an ending
    // thread needs); a host that skips this call has the module unmapped
    // only once its last thread has ended.
    fx::joinStoppedThreads();
    return FF_SUCCESS;
}

// The prototype answers parameter queries that name no instance.
const CFFGLPluginManager* prototype() {
    if (!g_prototype) initialise();
    return g_prototype.get();
}

const CFFGLPluginManager* instanceOrPrototype(FFInstanceID instance) {
    return instance ? static_cast<CFFGLPluginManager*>(static_cast<CFFGLPlugin*>(instance)) : prototype();
}

const ParamInfo* protoParam(FFUInt32 index) {
    const CFFGLPluginManager* p = prototype();
    return p ? p->findParam(index) : nullptr;
}

// No valid structure or text lives in the first 64 KiB of the address space,
// on Windows or Linux; some hosts pass a parameter index where a structure
// belongs. Such a pointer is taken as null.
template <typename T>
T* address(T* p) {
    return reinterpret_cast<std::uintptr_t>(p) < 0x10000 ? nullptr : p;
}

bool isTextType(FFUInt32 type) { return type == FF_TYPE_TEXT || type == FF_TYPE_FILE; }

FFMixed instantiate(const FFGLViewportStruct* viewport) {
    if (!viewport || !currentPluginInfo()) return kFail;
    if (initialise() != FF_SUCCESS || !g_prototype) return kFail;
    CFFGLPlugin* inst = nullptr;
    if (currentPluginInfo()->factory()(&inst) != FF_SUCCESS || !inst) {
        delete inst;
        return kFail;
    }
    for (FFUInt32 i = 0; i < g_prototype->paramCount(); ++i) {
        const ParamInfo* p = g_prototype->findParam(i);
        FFUInt32 r = p && isTextType(p->type) ? inst->setTextParameter(i, p->defaultText.c_str())
                                              : inst->setFloatParameter(i, p ? p->defaultValue : 0.0f);
        if (r == FF_FAIL) {
            delete inst;
            return kFail;
        }
    }
    // Resolved once per process after the first complete load; a failed load
    // (a context below 4.1, or an ES one) is tried again by the next instance,
    // which the host may well give a proper context.
    if (fx::loadGLFunctions() != 0) {
        delete inst;
        return kFail;
    }
    if (inst->initGL(*viewport) != FF_SUCCESS) {
        inst->deinitGL();
        delete inst;
        return kFail;
    }
    return mixedPtr(inst);
}

FFMixed deinstantiate(CFFGLPlugin* inst) {
    if (inst->connected) {
        inst->disconnect();
        inst->connected = false;
    }
    inst->deinitGL();
    delete inst;
    return kSuccess;
}

// Codes 50 and 51: copy without a terminator into the host's zeroed buffer.
FFMixed copyText(GetStringStruct* s, const ParamInfo* p, bool displayName) {
    if (s->stringBufferSize == 0 || !address(s->stringBuffer)) return kFail;
    const std::string empty;
    const std::string& text = !p ? empty : (displayName ? p->displayName : p->group);
    size_t n = text.size() < s->stringBufferSize ? text.size() : s->stringBufferSize;
    if (n) std::memcpy(s->stringBuffer, text.data(), n);
    return kSuccess;
}

FFMixed dispatch(FFUInt32 code, FFMixed input, FFInstanceID instanceId) {
    CFFGLPlugin* inst = static_cast<CFFGLPlugin*>(instanceId);
    void* arg = address(input.PointerValue);
    const FFUInt32 index = input.UIntValue;

    switch (code) {
    case FF_GET_INFO: {
        const PluginInfo* info = currentPluginInfo();
        return info ? mixedPtr(info->info()) : kNull;
    }
    case FF_GET_EXTENDED_INFO: {
        const PluginInfo* info = currentPluginInfo();
        return info ? mixedPtr(info->extendedInfo()) : kNull;
    }
    case FF_INITIALISE_V2:
        return mixedU32(initialise());
    case FF_DEINITIALISE:
        return mixedU32(deinitialise());
    case FF_GET_NUM_PARAMETERS: {
        const CFFGLPluginManager* p = prototype();
        return p ? mixedU32(p->paramCount()) : kFail;
    }
    case FF_GET_PARAMETER_NAME: {
        const ParamInfo* p = protoParam(index);
        return p ? mixedPtr(p->name.c_str()) : kNull;
    }
    case FF_GET_PARAMETER_DEFAULT: {
        const ParamInfo* p = protoParam(index);
        if (!p) return kFail;
        return isTextType(p->type) ? mixedPtr(p->defaultText.c_str()) : mixedFloat(p->defaultValue);
    }
    case FF_GET_PARAMETER_TYPE: {
        const ParamInfo* p = protoParam(index);
        return p ? mixedU32(p->type) : kFail;
    }
    case FF_GET_PARAMETER_USAGE: {
        const ParamInfo* p = protoParam(index);
        return p ? mixedU32(p->usage) : kFail;
    }
    case FF_GET_PARAMETER_DISPLAY: {
        if (!inst) return kFail;
        return mixedPtr(inst->getParameterDisplay(index));
    }
    case FF_SET_PARAMETER: {
        if (!inst || !arg) return kFail;
        auto* s = static_cast<SetParameterStruct*>(arg);
        const ParamInfo* p = protoParam(s->ParameterNumber);
        if (p && isTextType(p->type)) {
            const auto* text = address(static_cast<const char*>(s->NewParameterValue.PointerValue));
            if (!text) return kFail;
            return mixedU32(inst->setTextParameter(s->ParameterNumber, text));
        }
        return mixedU32(inst->setFloatParameter(s->ParameterNumber, floatOf(s->NewParameterValue)));
    }
    case FF_GET_PARAMETER: {
        if (!inst) return kFail;
        const ParamInfo* p = protoParam(index);
        if (p && isTextType(p->type)) return mixedPtr(inst->getTextParameter(index));
        return mixedFloat(inst->getFloatParameter(index));
    }
    case FF_GET_PLUGIN_CAPS: {
        const CFFGLPluginManager* p = prototype();
        if (!p) return mixedU32(0);
        switch (index) {
        case FF_CAP_SET_TIME:
            return mixedU32(p->timeSupported ? 1 : 0);
        case FF_CAP_MINIMUM_INPUT_FRAMES:
            return mixedU32(static_cast<FFUInt32>(p->minInputs));
        case FF_CAP_MAXIMUM_INPUT_FRAMES:
            return mixedU32(static_cast<FFUInt32>(p->maxInputs));
        case FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION:
            return mixedU32(p->topLeftOrientationSupported ? 1 : 0);
        default:
            return mixedU32(0);
        }
    }
    case FF_GET_INPUT_STATUS:
        return inst ? mixedU32(inst->getInputStatus(index)) : kFail;
    case FF_PROCESS_OPENGL: {
        if (!inst || !arg) return kFail;
        const auto* frame = static_cast<const ProcessOpenGLStruct*>(arg);
        if (frame->numInputTextures >= 1 && (!address(frame->inputTextures) || !address(frame->inputTextures[0])))
            return kFail;
        inst->connected = true;
        return mixedU32(inst->processFrame(frame));
    }
    case FF_INSTANTIATE_GL:
        return instantiate(static_cast<const FFGLViewportStruct*>(arg));
    case FF_DEINSTANTIATE_GL:
        return inst ? deinstantiate(inst) : kFail;
    case FF_SET_TIME:
        // Hosts built on older kits pass the time as a float by value, which
        // cannot be told from an address in general. The effect runs on its
        // own clock, so the time is never read: an address a double cannot
        // have is refused, and any other is taken as a time.
        if (!inst || !arg || reinterpret_cast<std::uintptr_t>(arg) % alignof(double) != 0) return kFail;
        return kSuccess;
    case FF_CONNECT:
        if (!inst) return kFail;
        inst->connected = true;
        return mixedU32(inst->connect());
    case FF_DISCONNECT:
        if (!inst) return kFail;
        inst->connected = false;
        return mixedU32(inst->disconnect());
    case FF_RESIZE:
        if (!inst || !arg) return kFail;
        return mixedU32(inst->resize(*static_cast<const FFGLViewportStruct*>(arg)));
    case FF_GET_NUM_PARAMETER_ELEMENTS: {
        const CFFGLPluginManager* m = instanceOrPrototype(inst);
        const ParamInfo* p = m ? m->findParam(index) : nullptr;
        return p ? mixedU32(static_cast<FFUInt32>(p->elements.size())) : kFail;
    }
    case FF_GET_PLUGIN_SHORT_NAME:
        return kNull;
    case FF_GET_PARAMETER_ELEMENT_NAME:
    case FF_GET_PARAMETER_ELEMENT_VALUE: {
        if (!arg) return code == FF_GET_PARAMETER_ELEMENT_NAME ? kNull : kFail;
        auto* s = static_cast<GetParameterElementNameStruct*>(arg);
        // Labels are the same in every instance; the prototype's outlive them all.
        const CFFGLPluginManager* m = code == FF_GET_PARAMETER_ELEMENT_NAME ? prototype() : instanceOrPrototype(inst);
        const ParamInfo* p = m ? m->findParam(s->ParameterNumber) : nullptr;
        bool inRange = p && s->ElementNumber < p->elements.size();
        if (code == FF_GET_PARAMETER_ELEMENT_NAME)
            return inRange ? mixedPtr(p->elements[s->ElementNumber].name.c_str()) : kNull;
        return inRange ? mixedFloat(p->elements[s->ElementNumber].value) : kFail;
    }
    case FF_SET_PARAMETER_ELEMENT_VALUE: {
        if (!inst || !arg) return kFail;
        auto* s = static_cast<SetParameterElementValueStruct*>(arg);
        return inst->setParamElementValue(s->ParameterNumber, s->ElementNumber, floatOf(s->NewParameterValue))
                   ? kSuccess
                   : kFail;
    }
    case FF_SET_BEATINFO: {
        if (!inst || !arg) return kFail;
        auto* s = static_cast<SetBeatinfoStruct*>(arg);
        inst->setBeatInfo(s->bpm, s->barPhase);
        return kSuccess;
    }
    case FF_SET_HOSTINFO: {
        if (!inst || !arg) return kFail;
        auto* s = static_cast<SetHostinfoStruct*>(arg);
        if (!address(s->name) || !address(s->version)) return kFail;
        inst->setHostInfo(s->name, s->version);
        return kSuccess;
    }
    case FF_SET_SAMPLERATE:
        if (!inst) return kFail;
        inst->setSampleRate(index);
        return kSuccess;
    case FF_GET_RANGE: {
        if (!arg) return kFail;
        auto* s = static_cast<GetRangeStruct*>(arg);
        const ParamInfo* p = protoParam(s->parameterNumber);
        s->range.min = p ? p->rangeMin : 0.0f;
        s->range.max = p ? p->rangeMax : 1.0f;
        return kSuccess;
    }
    case FF_GET_THUMBNAIL: {
        if (!arg) return kFail;
        auto* s = static_cast<GetThumbnailStruct*>(arg);
        s->width = 0;
        s->height = 0;
        return kFail;
    }
    case FF_GET_NUM_FILE_PARAMETER_EXTENSIONS: {
        const ParamInfo* p = protoParam(index);
        return mixedU32(p ? static_cast<FFUInt32>(p->fileExtensions.size()) : 0);
    }
    case FF_GET_FILE_PARAMETER_EXTENSION: {
        if (!arg) return kNull;
        auto* s = static_cast<GetFileParameterExtensionStruct*>(arg);
        const ParamInfo* p = protoParam(s->ParameterNumber);
        if (!p || s->ElementNumber >= p->fileExtensions.size()) return kNull;
        return mixedPtr(p->fileExtensions[s->ElementNumber].c_str());
    }
    case FF_GET_PARAMETER_VISIBILITY: {
        const CFFGLPluginManager* m = instanceOrPrototype(inst);
        const ParamInfo* p = m ? m->findParam(index) : nullptr;
        return p ? mixedU32(p->visible ? 1 : 0) : kFail;
    }
    case FF_GET_PARAMETER_EVENTS: {
        if (!inst || !arg) return kFail;
        auto* s = static_cast<GetParamEventsStruct*>(arg);
        // A null array asks only for the count; nothing is cleared then.
        s->numEvents = inst->takeParamEvents(s->numEvents, address(s->events));
        return kSuccess;
    }
    case FF_GET_NUM_ELEMENT_SEPARATORS: {
        const ParamInfo* p = protoParam(index);
        return mixedU32(p ? static_cast<FFUInt32>(p->separators.size()) : 0);
    }
    case FF_GET_SEPARATOR_ELEMENT_INDEX: {
        if (!arg) return kFail;
        auto* s = static_cast<GetSeparatorElementIndexStruct*>(arg);
        const ParamInfo* p = protoParam(s->ParameterNumber);
        if (!p || s->ElementNumber >= p->separators.size()) return kFail;
        return mixedU32(p->separators[s->ElementNumber]);
    }
    case FF_ENABLE_PLUGIN_CAP:
        return kFail;
    case FF_GET_PARAMETER_GROUP: {
        if (!arg) return kFail;
        auto* s = static_cast<GetStringStruct*>(arg);
        return copyText(s, protoParam(s->parameterNumber), false);
    }
    case FF_GET_PARAMETER_DISPLAY_NAME: {
        if (!inst || !arg) return kFail;
        auto* s = static_cast<GetStringStruct*>(arg);
        return copyText(s, inst->findParam(s->parameterNumber), true);
    }
    default:
        return kFail;
    }
}

}  // namespace

FF_EXPORT FFMixed FF_CALL plugMain(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceId) {
    // No exception may cross into the host.
    try {
        return dispatch(functionCode, inputValue, instanceId);
    } catch (...) {
        return kFail;
    }
}

FF_EXPORT void FF_CALL SetLogCallback(FFGLLogFunction logFunction) { g_logFunction = logFunction; }
