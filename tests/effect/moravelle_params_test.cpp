// The effect's complete panel as the host reads it.
#include <cstring>

#include "tests/host/plugin_fixture.h"

using namespace ffgl;

namespace {

using MoravellePanel = PluginTest;

// One row of the expected panel. `options` stays empty for a parameter that is not an option list,
// and `min` and `max` are the range the host is told, which for options is 0 to 1 even where the
// default is an index such as 2.
struct Expected {
    const char* name;
    FFUInt32 type;
    float defaultValue, min, max;
    const char* group;
    std::vector<const char*> options;
};

// A row's position is the parameter's index in the plug-in, so order matters. The tests below also
// use literal indices: 1 is "Image File", 4 to 6 are the custom colour's channels and 10 is
// "Layout". Inserting a row before one of these means changing those numbers too.
const std::vector<Expected>& panel() {
    static const std::vector<Expected> p = {
        {"Shape",
         FF_TYPE_OPTION,
         0,
         0,
         1,
         "Look",
         {"Hearts", "Stars", "Sparkles", "Flowers", "Bubbles", "Music Notes", "Butterflies", "Love Mix", "Party Mix",
          "Custom Image"}},
        {"Image File", FF_TYPE_FILE, 0, 0, 1, "Look", {}},
        {"Image Colors", FF_TYPE_OPTION, 0, 0, 1, "Look", {"Original", "Tint With Colors", "Solid Color"}},
        {"Colors",
         FF_TYPE_OPTION,
         0,
         0,
         1,
         "Look",
         {"Pink Glow", "Red Love", "Gold", "Rainbow", "Ice Blue", "Purple Dream", "Pure White", "Mint", "Custom"}},
        {"Custom Color", FF_TYPE_RED, 1.0f, 0, 1, "Look", {}},
        {"Custom Color_green", FF_TYPE_GREEN, 0.3f, 0, 1, "Look", {}},
        {"Custom Color_blue", FF_TYPE_BLUE, 0.78f, 0, 1, "Look", {}},
        {"Glow", FF_TYPE_STANDARD, 0.7f, 0, 1.5f, "Look", {}},
        {"Puffy 3D", FF_TYPE_STANDARD, 0.8f, 0, 1, "Look", {}},
        {"Opacity", FF_TYPE_STANDARD, 1.0f, 0, 1, "Look", {}},
        {"Layout", FF_TYPE_OPTION, 0, 0, 1, "Motion", {"Halo Ring", "Crown", "Orbit", "Float Up", "Beat Burst"}},
        {"Count", FF_TYPE_STANDARD, 9, 3, 24, "Motion", {}},
        {"Size", FF_TYPE_STANDARD, 1, 0.3f, 2.5f, "Motion", {}},
        {"Ring Size", FF_TYPE_STANDARD, 1, 0.5f, 2, "Motion", {}},
        {"Height", FF_TYPE_STANDARD, 0, -1, 1, "Motion", {}},
        {"Tilt", FF_TYPE_STANDARD, 0.3f, 0, 1, "Motion", {}},
        {"Spin Speed", FF_TYPE_STANDARD, 0.35f, -2, 2, "Motion", {}},
        {"Bob", FF_TYPE_STANDARD, 0.4f, 0, 1, "Motion", {}},
        {"Wobble", FF_TYPE_STANDARD, 0.5f, 0, 1, "Motion", {}},
        {"Beat Pulse", FF_TYPE_STANDARD, 0.3f, 0, 1, "Motion", {}},
        {"Extra Sparkles", FF_TYPE_STANDARD, 0.5f, 0, 1, "Motion", {}},
        {"Hide Behind Head", FF_TYPE_STANDARD, 1, 0, 1, "Motion", {}},
        {"When No Face", FF_TYPE_OPTION, 2, 0, 1, "Detection", {"Hide", "Manual Position", "Keep Last Position"}},
        {"Manual X", FF_TYPE_STANDARD, 0.5f, 0, 1, "Detection", {}},
        {"Manual Y", FF_TYPE_STANDARD, 0.55f, 0, 1, "Detection", {}},
        {"Manual Size", FF_TYPE_STANDARD, 0.3f, 0.05f, 1, "Detection", {}},
        {"Detection Size", FF_TYPE_OPTION, 1, 0, 1, "Detection", {"Fast", "Balanced", "Accurate"}},
        {"Min Confidence", FF_TYPE_STANDARD, 0.55f, 0.3f, 0.95f, "Detection", {}},
        {"Smoothing", FF_TYPE_STANDARD, 0.6f, 0, 1, "Detection", {}},
        {"Max Faces", FF_TYPE_STANDARD, 4, 1, 8, "Detection", {}},
        {"Mix", FF_TYPE_STANDARD, 1, 0, 1, "Output", {}},
    };
    return p;
}

TEST_F(MoravellePanel, ThirtyOneParametersInOrderWithTheirDescriptions) {
    // Fatal on a mismatch, because the loop below asks for exactly the indices 0 to 30.
    ASSERT_EQ(host.call(FF_GET_NUM_PARAMETERS, 0u).UIntValue, 31u);
    for (FFUInt32 i = 0; i < 31; ++i) {
        const Expected& e = panel()[i];
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(static_cast<const char*>(host.call(FF_GET_PARAMETER_NAME, i).PointerValue), e.name);
        EXPECT_EQ(host.call(FF_GET_PARAMETER_TYPE, i).UIntValue, e.type);
        // The file parameter holds text, so it has no number to compare here; the instance test
        // checks that its text starts empty.
        if (e.type != FF_TYPE_FILE) {
            EXPECT_FLOAT_EQ(floatOf(host.call(FF_GET_PARAMETER_DEFAULT, i)), e.defaultValue);
        }
        // The struct carries the index in and the range back out.
        GetRangeStruct r{i, {0, 0}};
        host.callPtr(FF_GET_RANGE, &r);
        EXPECT_FLOAT_EQ(r.range.min, e.min);
        EXPECT_FLOAT_EQ(r.range.max, e.max);
        EXPECT_EQ(host.group(i), e.group);
        if (e.type == FF_TYPE_OPTION) {
            // Fatal on a different count, so the loop never asks for an element the plug-in does
            // not have.
            ASSERT_EQ(host.call(FF_GET_NUM_PARAMETER_ELEMENTS, i).UIntValue, e.options.size());
            for (FFUInt32 k = 0; k < e.options.size(); ++k) {
                GetParameterElementNameStruct q{i, k};
                EXPECT_STREQ(static_cast<const char*>(host.callPtr(FF_GET_PARAMETER_ELEMENT_NAME, &q).PointerValue),
                             e.options[k]);
                // An option's value is its position in the list: "Hearts" is 0, "Stars" is 1. The
                // display checks in the next test rely on this numbering.
                EXPECT_FLOAT_EQ(floatOf(host.callPtr(FF_GET_PARAMETER_ELEMENT_VALUE, &q)), static_cast<float>(k));
            }
        }
    }
    const char* extensions[] = {"png", "jpg", "jpeg", "gif", "bmp", "tga"};
    // The 1 is the index of "Image File"; the extensions must come in this order as well.
    ASSERT_EQ(host.call(FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, 1u).UIntValue, 6u);
    for (FFUInt32 k = 0; k < 6; ++k) {
        GetFileParameterExtensionStruct q{1, k};
        EXPECT_STREQ(static_cast<const char*>(host.callPtr(FF_GET_FILE_PARAMETER_EXTENSION, &q).PointerValue),
                     extensions[k]);
    }
}

// Separate from the panel test, which asks the plug-in for its descriptions without creating an
// instance.
class MoravelleInstance : public PluginGlTest {};

// Covers what an instance holds, as opposed to what the plug-in describes: fresh values equal the
// panel's defaults, option values between two indices show the nearest one, and setting one colour
// channel leaves its neighbours alone.
TEST_F(MoravelleInstance, StartsAtDefaultsAndReadsOptionsByRounding) {
    void* inst = host.instantiate(32, 32);
    ASSERT_NE(inst, nullptr);
    for (FFUInt32 i = 0; i < 31; ++i) {
        // Skips the file parameter, whose value is read as text after the loop.
        if (panel()[i].type != FF_TYPE_FILE) {
            EXPECT_FLOAT_EQ(host.getFloat(inst, i), panel()[i].defaultValue) << panel()[i].name;
        }
    }
    EXPECT_EQ(host.getText(inst, 1), "");

    // 2.4 rounds down to 2, "Orbit"; 2.5 is the halfway case and goes up to 3, "Float Up"; 9.0
    // lies beyond the last index, 4, and shows the last option, "Beat Burst".
    struct Case {
        float value;
        const char* display;
    } cases[] = {{2.4f, "Orbit"}, {2.5f, "Float Up"}, {9.0f, "Beat Burst"}};
    for (const Case& c : cases) {
        EXPECT_TRUE(host.setFloat(inst, 10, c.value));
        EXPECT_EQ(host.display(inst, 10), c.display) << c.value;
    }
    // Red and blue must keep their defaults of 1.0 and 0.78, which shows that the three channels
    // are stored as separate parameters.
    EXPECT_TRUE(host.setFloat(inst, 5, 0.1f));  // green only
    EXPECT_FLOAT_EQ(host.getFloat(inst, 4), 1.0f);
    EXPECT_FLOAT_EQ(host.getFloat(inst, 5), 0.1f);
    EXPECT_FLOAT_EQ(host.getFloat(inst, 6), 0.78f);
    EXPECT_TRUE(host.deinstantiate(inst));
}

}  // namespace
