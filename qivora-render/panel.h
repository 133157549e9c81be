// The plug-in's parameter panel as a host sees it through plugMain: listed for
// the user, and used to turn "Name=value" settings into the values the host
// interface carries (option labels into element values, #rrggbb into three
// colour channels, numbers checked against their range).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "offline_host/ffgl_host.h"
#include "qivora-render/render_options.h"

namespace qrender {

struct ParamDesc {
    std::uint32_t index = 0;
    std::string name;
    std::uint32_t type = 0;
    float defaultValue = 0;
    std::string defaultText;
    float min = 0, max = 1;
    std::vector<std::string> options;  // element labels of an option parameter
    std::vector<float> optionValues;   // what the host sends for each label
    std::string group;
    std::vector<std::string> extensions;  // file parameters
};

// One value for the host to send.
struct Setting {
    std::uint32_t index = 0;
    bool isText = false;
    float value = 0;
    std::string text;
};

class Panel {
public:
    // Reads every parameter description from the plug-in (no instance needed).
    bool read(const offline_host::PluginHost& host, std::string& error);
    const std::vector<ParamDesc>& params() const { return params_; }

    // One line a parameter under a heading line.
    std::string listing() const;

    // Checks one "Name=value" against the panel and adds what the host must send
    // (three settings for a colour given as #rrggbb). False with `error` set.
    bool resolve(const Assignment& assignment, std::vector<Setting>& out, std::string& error) const;

    // A line for each setting that cannot show because of another parameter's
    // value once all settings are made ("Custom Color" while "Colors" is not
    // "Custom", ...).
    std::vector<std::string> unseenSettings(const std::vector<Setting>& settings) const;

    // The file parameters among the settings, with the paths set (non-empty).
    std::vector<std::uint32_t> filesSet(const std::vector<Setting>& settings) const;

    const ParamDesc* find(const std::string& name) const;

private:
    // An option's label, or a number, as the settings leave it.
    std::string labelAfter(const std::vector<Setting>& settings, const ParamDesc& p) const;

    std::vector<ParamDesc> params_;
};

const char* typeName(std::uint32_t type);

// Sends the settings to an instance; false with `error` naming the one refused.
bool applySettings(const offline_host::PluginHost& host, void* instance, const Panel& panel,
                   const std::vector<Setting>& settings, std::string& error);

}  // namespace qrender
