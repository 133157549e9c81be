// The framework's parameter layer: declarations, host-side setters and
// getters with clamping by kind, text change counters, event triggers and
// display texts.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "fx/fx_plugin.h"

using ffgl::FF_FAIL;
using ffgl::FF_SUCCESS;

namespace fx {

namespace {
constexpr size_t kMaxTextBytes = 4096;
}

int FxPlugin::declare(ParamDecl decl, float value, const char* text) {
    const int index = static_cast<int>(decls.size());
    decls.push_back(std::move(decl));
    values.push_back(value);
    texts.emplace_back(text ? text : "");
    return index;
}

int FxPlugin::addFloat(const char* name, float defaultValue, float min, float max, const char* group) {
    const int i = declare({kParamFloat, name, min, max, {}}, defaultValue, nullptr);
    const auto u = static_cast<std::uint32_t>(i);
    defineParam(u, name, ffgl::FF_TYPE_STANDARD, defaultValue);
    // The registry clamps a standard default into 0..1; the host works in the
    // parameter's own units, so publish the declared default and range.
    setParamDefault(u, defaultValue);
    setParamRange(u, min, max);
    if (group) setParamGroup(u, group);
    return i;
}

int FxPlugin::addOption(const char* name, const std::vector<const char*>& labels, int defaultIndex, const char* group) {
    ParamDecl d{kParamOption, name, 0.0f, static_cast<float>(labels.size()) - 1.0f, {}};
    for (const char* l : labels) d.labels.emplace_back(l);
    const int i = declare(std::move(d), static_cast<float>(defaultIndex), nullptr);
    const auto u = static_cast<std::uint32_t>(i);
    defineOptionParam(u, name, static_cast<std::uint32_t>(labels.size()), static_cast<float>(defaultIndex));
    for (size_t k = 0; k < labels.size(); ++k)
        setParamElement(u, static_cast<std::uint32_t>(k), labels[k], static_cast<float>(k));
    if (group) setParamGroup(u, group);
    return i;
}

int FxPlugin::addSwitch(const char* name, bool defaultValue, const char* group) {
    const int i = declare({kParamSwitch, name, 0.0f, 1.0f, {}}, defaultValue ? 1.0f : 0.0f, nullptr);
    defineBoolParam(static_cast<std::uint32_t>(i), name, ffgl::FF_TYPE_BOOLEAN, defaultValue);
    if (group) setParamGroup(static_cast<std::uint32_t>(i), group);
    return i;
}

int FxPlugin::addEvent(const char* name, const char* group) {
    const int i = declare({kParamEvent, name, 0.0f, 1.0f, {}}, 0.0f, nullptr);
    defineBoolParam(static_cast<std::uint32_t>(i), name, ffgl::FF_TYPE_EVENT, false);
    if (group) setParamGroup(static_cast<std::uint32_t>(i), group);
    return i;
}

int FxPlugin::addColor(const char* name, float red, float green, float blue, const char* group) {
    static const char* const suffixes[3] = {"", "_green", "_blue"};
    static const int kinds[3] = {kParamRed, kParamGreen, kParamBlue};
    static const std::uint32_t types[3] = {ffgl::FF_TYPE_RED, ffgl::FF_TYPE_GREEN, ffgl::FF_TYPE_BLUE};
    const float defaults[3] = {red, green, blue};
    const int first = static_cast<int>(decls.size());
    for (int c = 0; c < 3; ++c) {
        const std::string channelName = std::string(name) + suffixes[c];
        const int i = declare({kinds[c], channelName, 0.0f, 1.0f, {}}, defaults[c], nullptr);
        defineParam(static_cast<std::uint32_t>(i), channelName.c_str(), types[c], defaults[c]);
        if (group) setParamGroup(static_cast<std::uint32_t>(i), group);
    }
    return first;
}

int FxPlugin::addText(const char* name, const char* defaultText, const char* group) {
    const int i = declare({kParamText, name, 0.0f, 1.0f, {}}, 0.0f, defaultText);
    defineTextParam(static_cast<std::uint32_t>(i), name, ffgl::FF_TYPE_TEXT, defaultText ? defaultText : "");
    if (group) setParamGroup(static_cast<std::uint32_t>(i), group);
    return i;
}

int FxPlugin::addFile(const char* name, const std::vector<const char*>& extensions, const char* group) {
    const int i = declare({kParamFile, name, 0.0f, 1.0f, {}}, 0.0f, nullptr);
    std::vector<std::string> ext(extensions.begin(), extensions.end());
    defineFileParam(static_cast<std::uint32_t>(i), name, std::move(ext), "");
    if (group) setParamGroup(static_cast<std::uint32_t>(i), group);
    return i;
}

void FxPlugin::finishParams() {
    const size_t n = decls.size();
    textVersions.assign(n, 0);
    triggerCounts.assign(n, 0);
    triggerSeen.assign(n, 0);
    displayTexts.assign(n, std::string());
}

ffgl::FFUInt32 FxPlugin::setFloatParameter(ffgl::FFUInt32 index, float x) {
    if (index >= values.size() || !std::isfinite(x)) return FF_FAIL;
    const ParamDecl& d = decls[index];
    float& v = values[index];
    switch (d.kind) {
    case kParamFloat:
        v = x < d.min ? d.min : (x > d.max ? d.max : x);
        break;
    case kParamOption: {
        const float last = static_cast<float>(d.labels.size()) - 1.0f;
        v = x < 0.0f ? 0.0f : (x < last ? x : last);
        break;
    }
    case kParamSwitch:
        v = x > 0.5f ? 1.0f : 0.0f;
        break;
    case kParamEvent:
        if (v <= 0.5f && x > 0.5f) ++triggerCounts[index];
        v = x > 0.5f ? 1.0f : 0.0f;
        break;
    default:
        v = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
        break;
    }
    return FF_SUCCESS;
}

ffgl::FFUInt32 FxPlugin::setTextParameter(ffgl::FFUInt32 index, const char* text) {
    if (index >= texts.size()) return FF_FAIL;
    const int kind = decls[index].kind;
    if (kind != kParamText && kind != kParamFile) return FF_FAIL;
    const char* t = text ? text : "";
    size_t len = 0;
    while (len < kMaxTextBytes && t[len] != '\0') ++len;
    std::string& stored = texts[index];
    if (stored.size() == len && std::memcmp(stored.data(), t, len) == 0) return FF_SUCCESS;
    stored.assign(t, len);
    ++textVersions[index];
    return FF_SUCCESS;
}

float FxPlugin::getFloatParameter(ffgl::FFUInt32 index) { return index < values.size() ? values[index] : 0.0f; }

const char* FxPlugin::getTextParameter(ffgl::FFUInt32 index) {
    return index < texts.size() ? texts[index].c_str() : nullptr;
}

const char* FxPlugin::getParameterDisplay(ffgl::FFUInt32 index) {
    if (index >= values.size() || index >= displayTexts.size()) return nullptr;
    const ParamDecl& d = decls[index];
    const float v = values[index];
    std::string& out = displayTexts[index];
    switch (d.kind) {
    case kParamOption: {
        const int k = static_cast<int>(v + 0.5f);
        out = k >= 0 && static_cast<size_t>(k) < d.labels.size() ? d.labels[static_cast<size_t>(k)] : "";
        break;
    }
    case kParamSwitch:
    case kParamEvent:
        out = v > 0.5f ? "On" : "Off";
        break;
    case kParamText:
        out = texts[index];
        break;
    case kParamFile: {
        const std::string& path = texts[index];
        const size_t slash = path.find_last_of("/\\");
        out = slash == std::string::npos ? path : path.substr(slash + 1);
        break;
    }
    default: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(v));
        out = buf;
        break;
    }
    }
    return out.c_str();
}

bool FxPlugin::triggered(int index) {
    if (index < 0 || static_cast<size_t>(index) >= triggerCounts.size()) return false;
    if (triggerCounts[index] == triggerSeen[index]) return false;
    triggerSeen[index] = triggerCounts[index];
    return true;
}

}  // namespace fx
