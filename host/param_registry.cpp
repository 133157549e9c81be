#include "host/param_registry.h"

#include "host/ffgl.h"

CFFGLPluginManager::CFFGLPluginManager(bool supportTopLeftTextureOrientation)
    : topLeftOrientationSupported(supportTopLeftTextureOrientation) {}

ParamInfo& CFFGLPluginManager::append(std::uint32_t index, const char* name, std::uint32_t type) {
    ParamInfo& p = params.emplace_back();
    p.index = index;
    p.name = name ? name : "";
    p.type = type;
    return p;
}

void CFFGLPluginManager::defineParam(std::uint32_t index, const char* name, std::uint32_t type, float defaultValue) {
    ParamInfo& p = append(index, name, type);
    p.elements.push_back({});
    if (type == ffgl::FF_TYPE_STANDARD)
        defaultValue = defaultValue > 1.0f ? 1.0f : (defaultValue < 0.0f ? 0.0f : defaultValue);
    p.defaultValue = defaultValue;
}

void CFFGLPluginManager::defineBoolParam(std::uint32_t index, const char* name, std::uint32_t type, bool defaultValue) {
    append(index, name, type).defaultValue = defaultValue ? 1.0f : 0.0f;
}

void CFFGLPluginManager::defineOptionParam(std::uint32_t index, const char* name, std::uint32_t elementCount,
                                           float defaultValue) {
    ParamInfo& p = append(index, name, ffgl::FF_TYPE_OPTION);
    p.elements.resize(elementCount);
    p.defaultValue = defaultValue;
}

void CFFGLPluginManager::defineTextParam(std::uint32_t index, const char* name, std::uint32_t type,
                                         const char* defaultText) {
    ParamInfo& p = append(index, name, type);
    p.elements.push_back({});
    p.defaultText = defaultText ? defaultText : "";
}

void CFFGLPluginManager::defineFileParam(std::uint32_t index, const char* name, std::vector<std::string> extensions,
                                         const char* defaultText) {
    ParamInfo& p = append(index, name, ffgl::FF_TYPE_FILE);
    p.defaultText = defaultText ? defaultText : "";
    p.fileExtensions = std::move(extensions);
}

ParamInfo* CFFGLPluginManager::findMutable(std::uint32_t index) {
    for (ParamInfo& p : params)
        if (p.index == index) return &p;
    return nullptr;
}

const ParamInfo* CFFGLPluginManager::findParam(std::uint32_t index) const {
    for (const ParamInfo& p : params)
        if (p.index == index) return &p;
    return nullptr;
}

void CFFGLPluginManager::setParamElement(std::uint32_t index, std::uint32_t element, const char* name, float value) {
    ParamInfo* p = findMutable(index);
    if (!p || element >= p->elements.size()) return;
    p->elements[element].name = name ? name : "";
    p->elements[element].value = value;
}

void CFFGLPluginManager::setParamRange(std::uint32_t index, float min, float max) {
    if (ParamInfo* p = findMutable(index)) {
        p->rangeMin = min;
        p->rangeMax = max;
    }
}

void CFFGLPluginManager::setParamGroup(std::uint32_t index, const char* group) {
    if (ParamInfo* p = findMutable(index)) p->group = group ? group : "";
}

void CFFGLPluginManager::setParamDefault(std::uint32_t index, float value) {
    if (ParamInfo* p = findMutable(index)) p->defaultValue = value;
}

void CFFGLPluginManager::setParamDisplayName(std::uint32_t index, const std::string& text, bool notify) {
    ParamInfo* p = findMutable(index);
    if (!p) return;
    if (notify && p->displayName != text) p->pendingEvents |= ffgl::FF_EVENT_FLAG_DISPLAY_NAME;
    p->displayName = text;
}

bool CFFGLPluginManager::setParamElementValue(std::uint32_t index, std::uint32_t element, float value) {
    ParamInfo* p = findMutable(index);
    if (!p || element >= p->elements.size()) return false;
    p->elements[element].value = value;
    return true;
}

std::uint32_t CFFGLPluginManager::takeParamEvents(std::uint32_t capacity, ffgl::ParamEventStruct* out) {
    std::uint32_t n = 0;
    if (!out) {
        for (const ParamInfo& p : params)
            if (p.pendingEvents) ++n;
        return n;
    }
    for (ParamInfo& p : params) {
        if (n >= capacity) break;
        if (!p.pendingEvents) continue;
        out[n].ParameterNumber = p.index;
        out[n].eventFlags = p.pendingEvents;
        ++n;
        p.pendingEvents = 0;
    }
    return n;
}
