#include <gtest/gtest.h>

#include "host/ffgl.h"
#include "host/param_registry.h"

namespace {

TEST(ParamRegistry, DeclarationsFillRecordsAsTheHostSeesThem) {
    CFFGLPluginManager r;
    r.defineParam(0, "Count", ffgl::FF_TYPE_STANDARD, 9.0f);  // clamped at declaration
    r.defineBoolParam(1, "Flip", ffgl::FF_TYPE_BOOLEAN, true);
    r.defineOptionParam(2, "Mode", 3, 5.0f);  // option defaults are not clamped
    r.defineTextParam(3, "Title", ffgl::FF_TYPE_TEXT, "hello");
    r.defineFileParam(4, "Image", {"png", "gif"}, "");
    r.defineParam(5, "Red", ffgl::FF_TYPE_RED, 1.7f);  // only type 10 is clamped

    ASSERT_EQ(r.paramCount(), 6u);
    struct Case {
        std::uint32_t index;
        std::uint32_t type;
        float defaultValue;
        size_t elements;
    } cases[] = {
        {0, ffgl::FF_TYPE_STANDARD, 1.0f, 1}, {1, ffgl::FF_TYPE_BOOLEAN, 1.0f, 0}, {2, ffgl::FF_TYPE_OPTION, 5.0f, 3},
        {3, ffgl::FF_TYPE_TEXT, 0.0f, 1},     {4, ffgl::FF_TYPE_FILE, 0.0f, 0},    {5, ffgl::FF_TYPE_RED, 1.7f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const ParamInfo* p = r.findParam(c.index);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->type, c.type);
        EXPECT_FLOAT_EQ(p->defaultValue, c.defaultValue);
        EXPECT_EQ(p->elements.size(), c.elements);
        EXPECT_EQ(p->displayName, "");
        EXPECT_EQ(p->group, "");
        EXPECT_TRUE(p->visible);
        EXPECT_EQ(p->rangeMin, 0.0f);
        EXPECT_EQ(p->rangeMax, 1.0f);
    }
    EXPECT_EQ(r.findParam(3)->defaultText, "hello");
    EXPECT_EQ(r.findParam(4)->fileExtensions, (std::vector<std::string>{"png", "gif"}));
    EXPECT_EQ(r.findParam(6), nullptr);
}

TEST(ParamRegistry, EditsOnMissingIndicesOrElementsChangeNothing) {
    CFFGLPluginManager r;
    r.defineOptionParam(0, "Mode", 2, 0.0f);
    r.setParamElement(0, 1, "Second", 1.0f);
    r.setParamElement(0, 2, "Beyond", 2.0f);  // element == count: ignored
    r.setParamRange(7, 3.0f, 24.0f);
    r.setParamGroup(7, "Nowhere");
    r.setParamDisplayName(7, "x", true);
    EXPECT_EQ(r.findParam(0)->elements[1].name, "Second");
    EXPECT_EQ(r.findParam(0)->elements.size(), 2u);
    EXPECT_FALSE(r.setParamElementValue(0, 2, 1.0f));
    EXPECT_FALSE(r.setParamElementValue(9, 0, 1.0f));
    EXPECT_TRUE(r.setParamElementValue(0, 1, 0.25f));
    EXPECT_FLOAT_EQ(r.findParam(0)->elements[1].value, 0.25f);
    EXPECT_EQ(r.takeParamEvents(0, nullptr), 0u);
}

TEST(ParamRegistry, DisplayNameChangeRaisesOneEventUntilCollected) {
    CFFGLPluginManager r;
    for (std::uint32_t i = 0; i < 4; ++i) r.defineParam(i, "p", ffgl::FF_TYPE_STANDARD, 0.0f);

    r.setParamDisplayName(1, "", true);  // same as before: nothing raised
    EXPECT_EQ(r.takeParamEvents(0, nullptr), 0u);
    r.setParamDisplayName(1, "Loading", false);  // no notification asked
    EXPECT_EQ(r.takeParamEvents(0, nullptr), 0u);
    r.setParamDisplayName(1, "Loaded", true);
    r.setParamDisplayName(1, "Loaded!", true);  // still one pending record
    r.setParamDisplayName(3, "x", true);
    r.setParamDisplayName(2, "y", true);

    EXPECT_EQ(r.takeParamEvents(0, nullptr), 3u);  // counting clears nothing
    ffgl::ParamEventStruct two[2];
    ASSERT_EQ(r.takeParamEvents(2, two), 2u);
    EXPECT_EQ(two[0].ParameterNumber, 1u);
    EXPECT_EQ(two[1].ParameterNumber, 2u);
    EXPECT_EQ(two[0].eventFlags, ffgl::FF_EVENT_FLAG_DISPLAY_NAME);
    ffgl::ParamEventStruct rest[4];
    ASSERT_EQ(r.takeParamEvents(4, rest), 1u);
    EXPECT_EQ(rest[0].ParameterNumber, 3u);
    EXPECT_EQ(r.takeParamEvents(0, nullptr), 0u);
    EXPECT_EQ(r.findParam(1)->displayName, "Loaded!");
}

}  // namespace
