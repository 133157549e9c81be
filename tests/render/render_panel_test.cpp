// --list-params and --set against the panel the plug-in reports through plugMain.
#include <cmath>
#include <sstream>

#include "qivora-render/panel.h"
#include "tests/host/plugin_fixture.h"

using namespace ffgl;
using namespace qrender;

namespace {

// Each test starts with a panel already read from the plug-in, so it can compare what Panel says
// with what the same host answers directly.
class RenderPanel : public PluginTest {
protected:
    // The base SetUp comes first because reading the panel goes through host, which belongs to the
    // base fixture. A fatal failure here makes gtest skip the test body, so no test runs on a
    // half-read panel.
    void SetUp() override {
        PluginTest::SetUp();
        std::string error;
        ASSERT_TRUE(panel.read(host, error)) << error;
    }
    Panel panel;
};

// A newline at the end of the text adds no empty last entry, so the size is the number of rows. An
// empty row in the middle would still count.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

bool has(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }

// The expected text is asked of the plug-in for each index rather than written out here, so a new
// parameter is checked without a change to the loop. Only the spelt-out rows at the end depend on
// fixed positions.
TEST_F(RenderPanel, ListingShowsEveryParameterAsPlugMainDescribesIt) {
    const std::vector<std::string> listed = lines(panel.listing());
    const FFUInt32 count = host.call(FF_GET_NUM_PARAMETERS, 0u).UIntValue;
    // Fatal on a mismatch, because the loop below reads listed[i + 1] for every index up to count
    // - 1.
    ASSERT_EQ(listed.size(), count + 1u);  // a heading, then one line each
    EXPECT_TRUE(has(listed[0], "name") && has(listed[0], "default") && has(listed[0], "range"));
    for (FFUInt32 i = 0; i < count; ++i) {
        const std::string& line = listed[i + 1];
        SCOPED_TRACE(line);
        const char* name = static_cast<const char*>(host.call(FF_GET_PARAMETER_NAME, i).PointerValue);
        ASSERT_NE(name, nullptr);
        // rfind with position 0 matches only at the start of the row. The space after the number
        // keeps "1 " from accepting the row of parameter 10.
        EXPECT_EQ(line.rfind(std::to_string(i) + " ", 0), 0u);
        // The spaces on both sides make the name stand alone: " Custom Color " is not found in a
        // row that says Custom Color_green.
        EXPECT_TRUE(has(line, std::string(" ") + name + " "));
        EXPECT_TRUE(has(line, typeName(host.call(FF_GET_PARAMETER_TYPE, i).UIntValue)));
        EXPECT_TRUE(has(line, host.group(i)));
        const FFUInt32 type = host.call(FF_GET_PARAMETER_TYPE, i).UIntValue;
        if (type == FF_TYPE_OPTION) {
            const FFUInt32 n = host.call(FF_GET_NUM_PARAMETER_ELEMENTS, i).UIntValue;
            // An option's row has to carry the label of each of its elements, not just the default
            // one.
            for (FFUInt32 e = 0; e < n; ++e) {
                GetParameterElementNameStruct q{i, e};
                EXPECT_TRUE(
                    has(line, static_cast<const char*>(host.callPtr(FF_GET_PARAMETER_ELEMENT_NAME, &q).PointerValue)));
            }
        }
        if (type == FF_TYPE_STANDARD) {
            GetRangeStruct r{i, {0, 0}};
            host.callPtr(FF_GET_RANGE, &r);
            // The stream's default number format gives 1.5 as "1.5" and 0 as "0", so the listing
            // has to print its limits the same way.
            std::ostringstream range;
            range << r.range.min << " .. " << r.range.max;
            EXPECT_TRUE(has(line, range.str()));
        }
    }
    // A few rows spelt out: an option's default by its label, a file's extensions.
    EXPECT_TRUE(has(listed[1 + 22], "When No Face") && has(listed[1 + 22], "Keep Last Position  "));
    // Row 0 is the heading, so parameter i stands at listed[1 + i]. These numbers follow the
    // plug-in's own order and must move with it.
    EXPECT_TRUE(has(listed[1 + 7], "Glow") && has(listed[1 + 7], "0.7 ") && has(listed[1 + 7], "0 .. 1.5"));
    EXPECT_TRUE(has(listed[1 + 1], "Image File") && has(listed[1 + 1], "png jpg jpeg gif bmp tga"));
    EXPECT_TRUE(has(listed[1 + 11], "Count") && has(listed[1 + 11], "3 .. 24, whole numbers"));
    EXPECT_TRUE(has(listed[1 + 29], "Max Faces") && has(listed[1 + 29], "1 .. 8, whole numbers"));
}

// One table holds accepted and refused settings. An accepted one lists the index and value pairs
// it must turn into, a refused one the text its message must contain.
TEST_F(RenderPanel, SettingsByNameAndLabel) {
    struct Case {
        std::string name, value;
        std::vector<std::pair<std::uint32_t, float>> sent;  // empty: refused
        std::string message;
    };
    // One colour becomes three settings, each byte divided by 255: #ff3399 gives 255/255 = 1.0,
    // 51/255 = 0.2 and 153/255 = 0.6 for parameters 4, 5 and 6. A plain number for the same name
    // sets parameter 4 alone.
    const Case cases[] = {
        {"Shape", "Stars", {{0, 1}}, ""},
        {"shape", "music notes", {{0, 5}}, ""},  // names and labels in any case
        {"Shape", "3", {{0, 3}}, ""},            // the element's number, as the host sends it
        {"Layout", "Beat Burst", {{10, 4}}, ""},
        {"Glow", "1.2", {{7, 1.2f}}, ""},
        {"Height", "-1", {{14, -1}}, ""},
        {"Custom Color", "#ff3399", {{4, 1.0f}, {5, 0.2f}, {6, 0.6f}}, ""},
        {"Custom Color", "0.5", {{4, 0.5f}}, ""},
        {"Custom Color_green", "0.25", {{5, 0.25f}}, ""},
        {"Shape", "Cubes", {}, "\"Shape\" has no option \"Cubes\"; its options: Hearts, Stars,"},
        {"Shape", "10", {}, "\"Shape\" has no option \"10\""},
        {"Shape", "1.5", {}, "\"Shape\" has no option \"1.5\""},
        {"Glow", "1.6", {}, "\"Glow\" takes a number from 0 to 1.5, not \"1.6\""},
        {"Glow", "bright", {}, "\"Glow\" takes a number from 0 to 1.5, not \"bright\""},
        {"Glow", "", {}, "\"Glow\" takes a number"},
        {"Count", "2", {}, "\"Count\" takes a whole number from 3 to 24"},
        {"Count", "9.5", {}, "\"Count\" takes a whole number from 3 to 24, not \"9.5\""},
        {"Max Faces", "3", {{29, 3}}, ""},
        {"Custom Color", "#ff33", {}, "\"Custom Color\" takes a colour as #rrggbb"},
        {"Custom Color_green", "#ff3399", {}, "\"Custom Color_green\" takes a number from 0 to 1"},
        {"Colour", "1", {}, "no parameter named \"Colour\" (qivora-render --list-params shows the panel)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + "=" + c.value);
        // A new list for each case, since resolve adds to the list it is given.
        std::vector<Setting> out;
        std::string error;
        const bool ok = panel.resolve({c.name, c.value}, out, error);
        EXPECT_EQ(ok, !c.sent.empty()) << error;
        if (!ok) {
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
            // A refused setting must leave nothing behind in the list, not even part of a colour.
            EXPECT_TRUE(out.empty());
            continue;
        }
        ASSERT_EQ(out.size(), c.sent.size());
        for (std::size_t k = 0; k < out.size(); ++k) {
            EXPECT_EQ(out[k].index, c.sent[k].first);
            EXPECT_FALSE(out[k].isText);
            // The tolerance covers float rounding, as 51/255 need not give exactly the same float
            // as 0.2f.
            EXPECT_NEAR(out[k].value, c.sent[k].second, 1e-6f);
        }
    }

    std::vector<Setting> out;
    std::string error;
    ASSERT_TRUE(panel.resolve({"Image File", "heart shapes.png"}, out, error));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].isText);
    EXPECT_EQ(out[0].text, "heart shapes.png");
    // Of the settings resolved so far only parameter 1, Image File, names a file, so its index is
    // the whole answer.
    EXPECT_EQ(panel.filesSet(out), std::vector<std::uint32_t>{1});
    EXPECT_FALSE(panel.resolve({"Image File", std::string(5000, 'a')}, out, error));
}

// The notes are compared whole, their order included. In the logo.png case Custom Color is noted
// before Colors, although the settings came the other way round.
TEST_F(RenderPanel, SettingsThatCannotShowAreNamed) {
    struct Case {
        std::vector<Assignment> sets;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {{{"Custom Color", "#ff3399"}},
         {"\"Custom Color\" does not show while \"Colors\" is \"Pink Glow\" (set \"Colors=Custom\")"}},
        {{{"Custom Color", "#ff3399"}, {"Colors", "Custom"}}, {}},
        // The README's picture example: the picture keeps its own colours unless tinted.
        {{{"Shape", "Custom Image"}, {"Image File", "logo.png"}, {"Colors", "Custom"}, {"Custom Color", "#ff3399"}},
         {"\"Custom Color\" does not show while \"Image Colors\" is \"Original\" and \"Shape\" is \"Custom "
          "Image\" (set \"Image Colors=Tint With Colors\")",
          "\"Colors\" does not show while \"Image Colors\" is \"Original\" and \"Shape\" is \"Custom Image\" (set "
          "\"Image Colors=Tint With Colors\")"}},
        {{{"Shape", "Custom Image"},
          {"Image File", "logo.png"},
          {"Colors", "Custom"},
          {"Custom Color", "#ff3399"},
          {"Image Colors", "Tint With Colors"}},
         {}},
        {{{"Image File", "logo.png"}},
         {"\"Image File\" does not show while \"Shape\" is \"Hearts\" (set \"Shape=Custom Image\")"}},
        {{{"Manual X", "0.3"}, {"When No Face", "Hide"}},
         {"\"Manual X\" does not show while \"When No Face\" is \"Hide\" (set \"When No Face=Manual Position\")"}},
        {{{"Manual X", "0.3"}, {"When No Face", "Manual Position"}, {"Glow", "1"}}, {}},
    };
    for (const Case& c : cases) {
        std::vector<Setting> settings;
        std::string error;
        // The whole case goes into one list before the check, because whether a setting shows can
        // depend on a later one: Custom Color followed by Colors=Custom gives no note.
        for (const Assignment& a : c.sets) ASSERT_TRUE(panel.resolve(a, settings, error)) << error;
        EXPECT_EQ(panel.unseenSettings(settings), c.notes) << c.sets[0].name;
    }
}

using RenderPanelInstance = PluginGlTest;

// The full path of a setting: resolved from text against the panel, applied to a live instance,
// then read back from it by index.
TEST_F(RenderPanelInstance, ResolvedSettingsReachTheInstance) {
    Panel panel;
    std::string error;
    ASSERT_TRUE(panel.read(host, error)) << error;
    std::vector<Setting> settings;
    for (const Assignment& a : std::vector<Assignment>{
             {"Shape", "Butterflies"}, {"Custom Color", "#336699"}, {"Glow", "1.25"}, {"Image File", "heart.png"}})
        ASSERT_TRUE(panel.resolve(a, settings, error)) << error;
    void* instance = host.instantiate(64, 48);
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(applySettings(host, instance, panel, settings, error)) << error;
    // An option travels as its element number in a float, and Butterflies is element 6 of Shape.
    EXPECT_FLOAT_EQ(host.getFloat(instance, 0), 6.0f);
    // #336699 is 51, 102 and 153 out of 255, so 0.2, 0.4 and 0.6.
    EXPECT_NEAR(host.getFloat(instance, 4), 0.2f, 1e-6f);
    EXPECT_NEAR(host.getFloat(instance, 5), 0.4f, 1e-6f);
    EXPECT_NEAR(host.getFloat(instance, 6), 0.6f, 1e-6f);
    EXPECT_FLOAT_EQ(host.getFloat(instance, 7), 1.25f);
    EXPECT_EQ(host.getText(instance, 1), "heart.png");
    EXPECT_TRUE(host.deinstantiate(instance));
}

}  // namespace
