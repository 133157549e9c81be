// The framework's parameter layer: declarations, setters and getters with
// clamping by kind, text change counters, event triggers, display texts and
// shown names.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fx/fx_plugin.h"

namespace fx {

namespace {

// The limit excludes the terminator: setTextParameter keeps the first 4096 bytes and drops the
// rest.
constexpr size_t kMaxTextBytes = 4096;

ParamDecl makeDecl(int kind, std::string name, float min, float max, float defaultValue) {
    ParamDecl d;
    d.kind = kind;
    d.name = std::move(name);
    d.min = min;
    d.max = max;
    d.defaultValue = defaultValue;
    return d;
}

}  // namespace

// Grows decls, values and texts together so that one index addresses all three. The arrays that
// finishParams sizes are not touched here.
int FxPlugin::declare(ParamDecl decl, const char* group) {
    const int index = static_cast<int>(decls.size());
    if (group) decl.group = group;
    // Both defaults are copied out before decl is moved from below; the other order would read a
    // moved-from declaration.
    values.push_back(decl.defaultValue);
    texts.push_back(decl.defaultText);
    decls.push_back(std::move(decl));
    return index;
}

int FxPlugin::addFloat(const char* name, float defaultValue, float min, float max, const char* group) {
    return declare(makeDecl(kParamFloat, name, min, max, defaultValue), group);
}

int FxPlugin::addOption(const char* name, const std::vector<const char*>& labels, int defaultIndex, const char* group) {
    // The range is that of the label indices: three labels give 0 to 2.
    ParamDecl d =
        makeDecl(kParamOption, name, 0.0f, static_cast<float>(labels.size()) - 1.0f, static_cast<float>(defaultIndex));
    d.labels.assign(labels.begin(), labels.end());
    return declare(std::move(d), group);
}

int FxPlugin::addSwitch(const char* name, bool defaultValue, const char* group) {
    return declare(makeDecl(kParamSwitch, name, 0.0f, 1.0f, defaultValue ? 1.0f : 0.0f), group);
}

int FxPlugin::addEvent(const char* name, const char* group) {
    return declare(makeDecl(kParamEvent, name, 0.0f, 1.0f, 0.0f), group);
}

// Takes three consecutive indices and answers the first: "tint" declared at 5 puts tint at 5,
// tint_green at 6 and tint_blue at 7.
int FxPlugin::addColor(const char* name, float red, float green, float blue, const char* group) {
    static const char* const suffixes[3] = {"", "_green", "_blue"};
    static const int kinds[3] = {kParamRed, kParamGreen, kParamBlue};
    const float defaults[3] = {red, green, blue};
    const int first = static_cast<int>(decls.size());
    for (int c = 0; c < 3; ++c)
        declare(makeDecl(kinds[c], std::string(name) + suffixes[c], 0.0f, 1.0f, defaults[c]), group);
    return first;
}

int FxPlugin::addText(const char* name, const char* defaultText, const char* group) {
    ParamDecl d = makeDecl(kParamText, name, 0.0f, 1.0f, 0.0f);
    d.defaultText = defaultText ? defaultText : "";
    return declare(std::move(d), group);
}

int FxPlugin::addFile(const char* name, const std::vector<const char*>& extensions, const char* group) {
    ParamDecl d = makeDecl(kParamFile, name, 0.0f, 1.0f, 0.0f);
    d.extensions.assign(extensions.begin(), extensions.end());
    return declare(std::move(d), group);
}

// Must run after the last add call, because setTextParameter and event changes index these arrays
// without checking their size. Running it again clears the counters and the shown names.
void FxPlugin::finishParams() {
    const size_t n = decls.size();
    textVersions.assign(n, 0);
    triggerCounts.assign(n, 0);
    triggerSeen.assign(n, 0);
    displayTexts.assign(n, std::string());
    displayNames.assign(n, std::string());
}

void FxPlugin::setDisplayName(int index, const std::string& text) {
    if (index < 0 || static_cast<size_t>(index) >= displayNames.size()) return;
    std::string& shown = displayNames[static_cast<size_t>(index)];
    // An equal name stops here, so the observer hears only real changes.
    if (shown == text) return;
    shown = text;
    if (observer) observer->displayNameChanged(static_cast<std::uint32_t>(index), shown);
}

const std::string& FxPlugin::displayName(std::uint32_t index) const {
    // Gives a refused index an empty string that outlives the call, since the result is a
    // reference.
    static const std::string none;
    return index < displayNames.size() ? displayNames[index] : none;
}

bool FxPlugin::setFloatParameter(std::uint32_t index, float x) {
    // NaN has to be refused up front: it fails both comparisons of the float clamp below and would
    // be stored as it is.
    if (index >= values.size() || !std::isfinite(x)) return false;
    const ParamDecl& d = decls[index];
    float& v = values[index];
    switch (d.kind) {
    case kParamFloat:
        v = x < d.min ? d.min : (x > d.max ? d.max : x);
        break;
    case kParamOption: {
        const float last = static_cast<float>(d.labels.size()) - 1.0f;
        // Fractions are kept. With three labels, 1.4 is stored as 1.4 and displayed as label 1,
        // while 7 is stored as 2.
        v = x < 0.0f ? 0.0f : (x < last ? x : last);
        break;
    }
    case kParamSwitch:
        v = x > 0.5f ? 1.0f : 0.0f;
        break;
    case kParamEvent:
        // Needs the old value, so it comes before the assignment. Only a rise across 0.5 counts:
        // 0, 1, 1, 0, 1 adds two triggers.
        if (v <= 0.5f && x > 0.5f) ++triggerCounts[index];
        v = x > 0.5f ? 1.0f : 0.0f;
        break;
    default:
        v = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
        break;
    }
    return true;
}

bool FxPlugin::setTextParameter(std::uint32_t index, const char* text) {
    if (index >= texts.size()) return false;
    const int kind = decls[index].kind;
    if (kind != kParamText && kind != kParamFile) return false;
    // Null is stored as empty text, not refused.
    const char* t = text ? text : "";
    size_t len = 0;
    while (len < kMaxTextBytes && t[len] != '\0') ++len;
    std::string& stored = texts[index];
    // Equal text succeeds without moving the version, so a changed counter means changed bytes.
    if (stored.size() == len && std::memcmp(stored.data(), t, len) == 0) return true;
    stored.assign(t, len);
    ++textVersions[index];
    return true;
}

float FxPlugin::getFloatParameter(std::uint32_t index) const { return index < values.size() ? values[index] : 0.0f; }

const char* FxPlugin::getTextParameter(std::uint32_t index) const {
    return index < texts.size() ? texts[index].c_str() : nullptr;
}

const char* FxPlugin::getParameterDisplay(std::uint32_t index) {
    if (index >= values.size() || index >= displayTexts.size()) return nullptr;
    const ParamDecl& d = decls[index];
    const float v = values[index];
    std::string& out = displayTexts[index];
    switch (d.kind) {
    case kParamOption: {
        // Adding 0.5 before the cast rounds to the nearest label: 1.6 becomes 2.1 and then 2.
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
        // Searching for both separators reduces paths of either style to the file name:
        // clips/a.png shows as a.png.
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

// Asking consumes the edges: with 5 counted and 3 seen, it answers true, sets seen to 5, and
// answers false until the next edge. Several edges between two calls therefore give a single true,
// and a second caller in the same frame gets false.
bool FxPlugin::triggered(int index) {
    if (index < 0 || static_cast<size_t>(index) >= triggerCounts.size()) return false;
    if (triggerCounts[index] == triggerSeen[index]) return false;
    triggerSeen[index] = triggerCounts[index];
    return true;
}

}  // namespace fx
