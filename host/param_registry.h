// The host-visible description of an instance's parameters: names, types,
// defaults, ranges, option elements, groups, display names and the events the
// host has not collected yet. Current values live in the framework, not here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/ffgl.h"

struct ParamElement {
    std::string name;
    float value = 0.0f;
};

struct ParamInfo {
    std::uint32_t index = 0;
    std::string name;
    std::string displayName;
    std::uint32_t type = 0;
    std::vector<ParamElement> elements;
    std::vector<std::uint32_t> separators;
    std::uint32_t usage = 0;
    bool visible = true;
    float rangeMin = 0.0f, rangeMax = 1.0f;
    float defaultValue = 0.0f;
    std::string defaultText;
    std::vector<std::string> fileExtensions;
    std::uint64_t pendingEvents = 0;
    std::string group;
};

class CFFGLPluginManager {
public:
    explicit CFFGLPluginManager(bool supportTopLeftTextureOrientation = false);
    virtual ~CFFGLPluginManager() = default;

    // Declarations (the effect's constructor, in index order).
    void defineParam(std::uint32_t index, const char* name, std::uint32_t type, float defaultValue);
    void defineBoolParam(std::uint32_t index, const char* name, std::uint32_t type, bool defaultValue);
    void defineOptionParam(std::uint32_t index, const char* name, std::uint32_t elementCount, float defaultValue);
    void defineTextParam(std::uint32_t index, const char* name, std::uint32_t type, const char* defaultText);
    void defineFileParam(std::uint32_t index, const char* name, std::vector<std::string> extensions,
                         const char* defaultText);

    // Edits; an index that names no parameter changes nothing.
    void setParamElement(std::uint32_t index, std::uint32_t element, const char* name, float value);
    void setParamRange(std::uint32_t index, float min, float max);
    void setParamGroup(std::uint32_t index, const char* group);
    void setParamDisplayName(std::uint32_t index, const std::string& text, bool notify);
    void setParamDefault(std::uint32_t index, float value);
    bool setParamElementValue(std::uint32_t index, std::uint32_t element, float value);
    // Copies (index, flags) of pending events into out (null: only counts them)
    // and clears what it copied.
    std::uint32_t takeParamEvents(std::uint32_t capacity, ffgl::ParamEventStruct* out);

    // Queries; null when the index names no parameter.
    std::uint32_t paramCount() const { return static_cast<std::uint32_t>(params.size()); }
    const ParamInfo* findParam(std::uint32_t index) const;

    // Capability fields the host reads through the capability query.
    int minInputs = 0;
    int maxInputs = 0;
    bool timeSupported = true;
    bool topLeftOrientationSupported = false;
    bool topLeftOrientationEnabled = false;

private:
    ParamInfo* findMutable(std::uint32_t index);
    ParamInfo& append(std::uint32_t index, const char* name, std::uint32_t type);

    std::vector<ParamInfo> params;
};
