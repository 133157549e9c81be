/*
 * Reads the plug-in's parameters into a table and turns name and value texts into settings the
 * plug-in accepts. Panel::read must fill the table first, since the listing, the name lookup and
 * the checks all work from it. Each assignment then goes through resolve, which appends to a list
 * of settings; that list is examined for settings without visible effect and for files, and
 * applySettings hands it to a plug-in instance. The order of the list matters throughout: where a
 * parameter is set twice, the later value counts.
 */
#include "qivora-render/panel.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qrender {

using namespace ffgl;

namespace {

constexpr std::size_t kLongestText = 4096;  // bytes the host interface carries

// Float parameters the effect uses as counts; the host interface cannot say so.
bool takesWholeNumbers(const std::string& name) { return name == "Count" || name == "Max Faces"; }

// A parameter that shows only while another has one of some values.
struct Needs {
    const char* param;
    const char* other;
    std::vector<const char*> values;
    const char* onlyWhileShape;  // the rule holds only for this "Shape"; null: always
};

// Each row is tested by itself, so a parameter with several rows can earn several notes. The first
// of the values is the one a note suggests, so a row needs at least one. The names must match the
// plug-in's own; a row whose parameters are not found is skipped.
const Needs kNeeds[] = {
    {"Custom Color", "Colors", {"Custom"}, nullptr},
    {"Custom Color", "Image Colors", {"Tint With Colors", "Solid Color"}, "Custom Image"},
    {"Colors", "Image Colors", {"Tint With Colors", "Solid Color"}, "Custom Image"},
    {"Image File", "Shape", {"Custom Image"}, nullptr},
    {"Image Colors", "Shape", {"Custom Image"}, nullptr},
    {"Manual X", "When No Face", {"Manual Position"}, nullptr},
    {"Manual Y", "When No Face", {"Manual Position"}, nullptr},
    {"Manual Size", "When No Face", {"Manual Position"}, nullptr},
};

// %g keeps six significant digits and drops trailing zeros: 0.5 gives "0.5" and 1 gives "1".
std::string number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

bool sameNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

bool parseFloat(const std::string& text, float& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    // The whole text must be the number: "5px" leaves end short of the end, "1e999" sets errno,
    // and "nan" and "inf" parse but are not finite. errno is cleared above because strtod does not
    // reset it on success.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(d)) return false;
    value = static_cast<float>(d);
    return true;
}

std::string joined(const std::vector<std::string>& items, const char* between) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? between : "") + items[i];
    return out;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string padded(const std::string& s, std::size_t width) {
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

bool inRange(float v, const ParamDesc& p) {
    // Lets a bound through that rounding moved slightly: for 0 to 1 the slack is 0.000001, so
    // 1.0000005 passes. resolve then clamps it to 1.
    const float slack = (p.max - p.min) * 1e-6f;
    return v >= p.min - slack && v <= p.max + slack;
}

// "#ff8000" gives 1, about 0.502 (128 / 255) and 0. On failure rgb may be partly filled, so it is
// read only after true.
bool parseHexColor(const std::string& text, float rgb[3]) {
    if (text.size() != 7 || text[0] != '#') return false;
    for (int c = 0; c < 3; ++c) {
        const std::string pair = text.substr(1 + 2 * static_cast<std::size_t>(c), 2);
        char* end = nullptr;
        const long v = std::strtol(pair.c_str(), &end, 16);
        if (end != pair.c_str() + 2) return false;
        rgb[c] = static_cast<float>(v) / 255.0f;
    }
    return true;
}

}  // namespace

const char* typeName(std::uint32_t type) {
    switch (type) {
    case FF_TYPE_BOOLEAN:
        return "switch";
    case FF_TYPE_EVENT:
        return "event";
    case FF_TYPE_RED:
        return "red";
    case FF_TYPE_GREEN:
        return "green";
    case FF_TYPE_BLUE:
        return "blue";
    case FF_TYPE_STANDARD:
        return "float";
    case FF_TYPE_OPTION:
        return "option";
    case FF_TYPE_FILE:
        return "file";
    case FF_TYPE_TEXT:
        return "text";
    default:
        return "other";
    }
}

// Asks the plug-in about each parameter in turn and replaces the earlier table. A parameter's
// index is also its position in params_, which resolve, filesSet and applySettings rely on, so no
// entry may be skipped or reordered. On failure the table stays empty.
bool Panel::read(const offline_host::PluginHost& host, std::string& error) {
    params_.clear();
    const FFUInt32 count = host.call(FF_GET_NUM_PARAMETERS, 0u).UIntValue;
    // FF_FAIL comes back in the same field as the count; taken as a count it would be a huge one.
    if (count == FF_FAIL) {
        error = "the plug-in does not describe its parameters";
        return false;
    }
    for (FFUInt32 i = 0; i < count; ++i) {
        ParamDesc p;
        p.index = i;
        const char* name = static_cast<const char*>(host.call(FF_GET_PARAMETER_NAME, i).PointerValue);
        p.name = name ? name : "";
        p.type = host.call(FF_GET_PARAMETER_TYPE, i).UIntValue;
        const FFMixed def = host.call(FF_GET_PARAMETER_DEFAULT, i);
        // The default of a file or text parameter is a pointer to characters, that of the other
        // types a float in the same union, so the type must be known before it is read.
        if (p.type == FF_TYPE_FILE || p.type == FF_TYPE_TEXT) {
            const char* text = static_cast<const char*>(def.PointerValue);
            p.defaultText = text ? text : "";
        } else {
            p.defaultValue = floatOf(def);
        }
        // The result of the call is not looked at: if the plug-in leaves the struct untouched, the
        // range stays 0 to 1.
        GetRangeStruct range{i, {0, 1}};
        host.callPtr(FF_GET_RANGE, &range);
        p.min = range.range.min;
        p.max = range.range.max;
        if (p.type == FF_TYPE_OPTION) {
            const FFUInt32 elements = host.call(FF_GET_NUM_PARAMETER_ELEMENTS, i).UIntValue;
            for (FFUInt32 e = 0; elements != FF_FAIL && e < elements; ++e) {
                GetParameterElementNameStruct q{i, e};
                const char* label =
                    static_cast<const char*>(host.callPtr(FF_GET_PARAMETER_ELEMENT_NAME, &q).PointerValue);
                // A missing label still adds an empty string, so that options and optionValues
                // stay in step; position k in one belongs to position k in the other.
                p.options.push_back(label ? label : "");
                p.optionValues.push_back(floatOf(host.callPtr(FF_GET_PARAMETER_ELEMENT_VALUE, &q)));
            }
        }
        if (p.type == FF_TYPE_FILE) {
            const FFUInt32 n = host.call(FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, i).UIntValue;
            for (FFUInt32 e = 0; n != FF_FAIL && e < n; ++e) {
                GetFileParameterExtensionStruct q{i, e};
                const char* ext =
                    static_cast<const char*>(host.callPtr(FF_GET_FILE_PARAMETER_EXTENSION, &q).PointerValue);
                // Nothing runs parallel to this list, so a missing extension can be left out.
                if (ext) p.extensions.emplace_back(ext);
            }
        }
        p.group = host.group(i);
        params_.push_back(p);
    }
    return true;
}

// All rows are built before any is printed, because a column's width depends on its longest cell,
// headings included.
std::string Panel::listing() const {
    using Row = std::vector<std::string>;
    std::vector<Row> rows = {{"index", "name", "type", "default", "range", "group", "options / file extensions"}};
    for (const ParamDesc& p : params_) {
        std::string def, range = "-", choices;
        if (p.type == FF_TYPE_OPTION) {
            // The bare number remains when no option has the default's value; otherwise the
            // option's label takes its place.
            def = number(p.defaultValue);
            for (std::size_t k = 0; k < p.options.size(); ++k)
                if (p.optionValues[k] == p.defaultValue) def = p.options[k];
            choices = joined(p.options, ", ");
        } else if (p.type == FF_TYPE_FILE || p.type == FF_TYPE_TEXT) {
            def = quoted(p.defaultText);
            choices = joined(p.extensions, " ");
        } else {
            def = number(p.defaultValue);
            // Switches and events keep the "-", as on and off are their only values.
            if (p.type != FF_TYPE_BOOLEAN && p.type != FF_TYPE_EVENT) range = number(p.min) + " .. " + number(p.max);
            if (takesWholeNumbers(p.name)) range += ", whole numbers";
        }
        rows.push_back({std::to_string(p.index), p.name, typeName(p.type), def, range, p.group, choices});
    }
    // Each width includes two spaces of gap: a column whose longest cell has 10 characters is 12
    // wide. The last column is not padded, and the trim below removes the padding left when it is
    // empty.
    std::vector<std::size_t> widths(rows[0].size(), 0);
    for (const Row& r : rows)
        for (std::size_t c = 0; c < r.size(); ++c) widths[c] = std::max(widths[c], r[c].size() + 2);
    std::string out;
    for (const Row& r : rows) {
        std::string line;
        for (std::size_t c = 0; c < r.size(); ++c) line += c + 1 < r.size() ? padded(r[c], widths[c]) : r[c];
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

// An exact match anywhere in the table beats one that differs in case, so two names that differ
// only in case can both be reached. The pointer leads into params_ and holds until the next read.
const ParamDesc* Panel::find(const std::string& name) const {
    for (const ParamDesc& p : params_)
        if (p.name == name) return &p;
    for (const ParamDesc& p : params_)
        if (sameNoCase(p.name, name)) return &p;
    return nullptr;
}

// Cases that need no range return from inside the switch; a plain number leaves it by break, with
// f set, and is clamped at the end. Nothing is appended to `out` unless the whole value is
// accepted.
bool Panel::resolve(const Assignment& a, std::vector<Setting>& out, std::string& error) const {
    const ParamDesc* p = find(a.name);
    if (!p) {
        error = "no parameter named " + quoted(a.name) + " (qivora-render --list-params shows the panel)";
        return false;
    }
    const std::string& v = a.value;
    const std::string who = quoted(p->name);
    Setting s;
    s.index = p->index;
    float f = 0;
    switch (p->type) {
    case FF_TYPE_OPTION: {
        // The first pass wants the exact label, the second ignores case, so an exact match wins
        // even when it stands later in the list.
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t k = 0; k < p->options.size(); ++k)
                if (pass == 0 ? p->options[k] == v : sameNoCase(p->options[k], v)) {
                    s.value = p->optionValues[k];
                    out.push_back(s);
                    return true;
                }
        // The element's number, as the host interface itself carries it.
        if (parseFloat(v, f) && f == std::floor(f) && f >= 0 && f < static_cast<float>(p->options.size())) {
            // The number is a position counted from 0, not the value sent: "2" picks the third
            // option and sends that option's own value. Labels were tried first, so an option
            // labelled "2" would have won.
            s.value = p->optionValues[static_cast<std::size_t>(f)];
            out.push_back(s);
            return true;
        }
        error = who + " has no option " + quoted(v) + "; its options: " + joined(p->options, ", ");
        return false;
    }
    case FF_TYPE_FILE:
    case FF_TYPE_TEXT:
        if (v.size() > kLongestText) {
            error = who + " takes at most " + std::to_string(kLongestText) + " bytes of text";
            return false;
        }
        s.isText = true;
        s.text = v;
        out.push_back(s);
        return true;
    case FF_TYPE_BOOLEAN:
    case FF_TYPE_EVENT: {
        static const char* const kOn[] = {"1", "on", "true", "yes"};
        static const char* const kOff[] = {"0", "off", "false", "no"};
        // The two tables are walked together, but a value needs to match only one of them at
        // position k.
        for (int k = 0; k < 4; ++k) {
            if (sameNoCase(v, kOn[k]) || sameNoCase(v, kOff[k])) {
                s.value = sameNoCase(v, kOn[k]) ? 1.0f : 0.0f;
                out.push_back(s);
                return true;
            }
        }
        error = who + " takes on or off (1 or 0), not " + quoted(v);
        return false;
    }
    case FF_TYPE_RED: {
        float rgb[3];
        // A colour is three parameters in a row, so #rrggbb is taken only when green and blue
        // directly follow this red one. If red has index 5, "#ff8000" adds settings for 5, 6 and
        // 7.
        const bool channelsFollow = p->index + 2 < params_.size() && params_[p->index + 1].type == FF_TYPE_GREEN &&
                                    params_[p->index + 2].type == FF_TYPE_BLUE;
        if (channelsFollow && parseHexColor(v, rgb)) {
            for (std::uint32_t c = 0; c < 3; ++c) out.push_back({p->index + c, false, rgb[c], ""});
            return true;
        }
        // No usable hex colour: a plain number sets the red channel alone.
        if (parseFloat(v, f) && inRange(f, *p)) break;
        error = who + " takes a colour as #rrggbb, or its red channel from " + number(p->min) + " to " +
                number(p->max) + ", not " + quoted(v);
        return false;
    }
    default: {
        const bool whole = takesWholeNumbers(p->name);
        // For a count, "3" and "3.0" pass, while "2.5" is refused rather than rounded.
        if (parseFloat(v, f) && inRange(f, *p) && (!whole || f == std::floor(f))) break;
        error = who + (whole ? " takes a whole number from " : " takes a number from ") + number(p->min) + " to " +
                number(p->max) + ", not " + quoted(v);
        return false;
    }
    }
    // Takes off the slack inRange allowed, so the plug-in gets a value within its stated range.
    s.value = std::fmin(std::fmax(f, p->min), p->max);
    out.push_back(s);
    return true;
}

// The label the parameter would show once all the settings are applied: the last setting for it
// wins, and without one the default stands. Exact comparison works because resolve copies an
// option's value straight from optionValues. A value that belongs to no option comes back as a
// number.
std::string Panel::labelAfter(const std::vector<Setting>& settings, const ParamDesc& p) const {
    float value = p.defaultValue;
    for (const Setting& s : settings)
        if (s.index == p.index) value = s.value;
    for (std::size_t k = 0; k < p.options.size(); ++k)
        if (p.optionValues[k] == value) return p.options[k];
    return number(value);
}

// Looks for parameters that were set but stay without visible effect because of another one. With
// "Manual X" set and "When No Face" on some other option, the note names that option and suggests
// "When No Face=Manual Position". These are only notes: the settings themselves are not changed.
std::vector<std::string> Panel::unseenSettings(const std::vector<Setting>& settings) const {
    std::vector<std::string> notes;
    for (const Needs& n : kNeeds) {
        const ParamDesc *param = find(n.param), *other = find(n.other), *shape = find("Shape");
        if (!param || !other || !shape) continue;
        bool set = false;
        for (const Setting& s : settings) set = set || s.index == param->index;
        // Only a parameter the settings name is worth a note; defaults are passed over. A rule
        // tied to a shape is dropped under any other, so setting "Colors" raises nothing unless
        // "Shape" is "Custom Image".
        if (!set || (n.onlyWhileShape && labelAfter(settings, *shape) != n.onlyWhileShape)) continue;
        const std::string now = labelAfter(settings, *other);
        bool shows = false;
        for (const char* v : n.values) shows = shows || now == v;
        if (shows) continue;
        std::string line = quoted(n.param) + " does not show while " + quoted(n.other) + " is " + quoted(now);
        if (n.onlyWhileShape) line += " and \"Shape\" is " + quoted(n.onlyWhileShape);
        line += " (set \"" + std::string(n.other) + "=" + n.values[0] + "\")";
        notes.push_back(line);
    }
    return notes;
}

// Gives the indexes of file parameters that were given a path. An empty text names no file and is
// left out, and the index is checked before it is used as a position.
std::vector<std::uint32_t> Panel::filesSet(const std::vector<Setting>& settings) const {
    std::vector<std::uint32_t> files;
    for (const Setting& s : settings)
        if (s.index < params_.size() && params_[s.index].type == FF_TYPE_FILE && !s.text.empty())
            files.push_back(s.index);
    return files;
}

// Applies the settings in list order, so a later one for the same parameter overrides the earlier,
// as labelAfter assumes. It stops at the first refusal, and the settings before that one stay
// applied to the instance.
bool applySettings(const offline_host::PluginHost& host, void* instance, const Panel& panel,
                   const std::vector<Setting>& settings, std::string& error) {
    for (const Setting& s : settings) {
        const bool ok =
            s.isText ? host.setText(instance, s.index, s.text.c_str()) : host.setFloat(instance, s.index, s.value);
        if (!ok) {
            // The "?" stands in when the index lies outside the panel, so the message can still be
            // built.
            const std::string name = s.index < panel.params().size() ? panel.params()[s.index].name : "?";
            error = "the plug-in refused the value of \"" + name + "\"";
            return false;
        }
    }
    return true;
}

}  // namespace qrender
