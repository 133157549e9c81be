/*
 * Checks how an effect's parameters are declared, set, read, shown and passed on to the host
 * layer. Tests of published data go through Published, where an FxInstance owns the effect; tests
 * of setting and reading use a bare TestEffect. Values pass through the setters, which refuse,
 * clamp or cut them, and are then compared in stored and displayed form. Event edges and text
 * versions are state that builds up over calls, so the order of calls within those tests matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/ffgl.h"
#include "host/fx_instance.h"
#include "tests/fx/test_effect.h"

namespace {

// The effect behind the host layer's instance, which publishes its parameters.
struct Published {
    // The instance must stay declared before effect: members are initialised in declaration order,
    // and the reference is taken from the instance, which owns the object. The cast holds because
    // a TestEffect was just passed in.
    FxInstance instance{std::make_unique<TestEffect>()};
    TestEffect& effect = static_cast<TestEffect&>(instance.effect());
};

TEST(Params, DeclarationsPublishTypesDefaultsRangesAndGroups) {
    Published published;
    const TestEffect& e = published.effect;
    const FxInstance& host = published.instance;
    ASSERT_EQ(e.paramCount(), 10u);  // the colour takes three
    ASSERT_EQ(host.paramCount(), 10u);
    struct Case {
        // An option reports the range 0 to 1 whatever its entries: Mode has three, and the third
        // has the value 2. The usable values are found in elements, not in the range. A null group
        // is published as empty text.
        int index;
        const char* name;
        std::uint32_t type;
        float defaultValue, min, max;
        const char* group;
    } cases[] = {
        {e.size, "Size", ffgl::FF_TYPE_STANDARD, 9.0f, 3.0f, 24.0f, "Motion"},
        {e.glow, "Glow", ffgl::FF_TYPE_STANDARD, 0.7f, 0.0f, 1.5f, ""},
        {e.mode, "Mode", ffgl::FF_TYPE_OPTION, 0.0f, 0.0f, 1.0f, "Look"},
        {e.flip, "Flip", ffgl::FF_TYPE_BOOLEAN, 0.0f, 0.0f, 1.0f, ""},
        {e.fire, "Fire", ffgl::FF_TYPE_EVENT, 0.0f, 0.0f, 1.0f, ""},
        {e.tint, "Tint", ffgl::FF_TYPE_RED, 1.0f, 0.0f, 1.0f, "Look"},
        {e.tint + 1, "Tint_green", ffgl::FF_TYPE_GREEN, 0.3f, 0.0f, 1.0f, "Look"},
        {e.tint + 2, "Tint_blue", ffgl::FF_TYPE_BLUE, 0.78f, 0.0f, 1.0f, "Look"},
        {e.title, "Title", ffgl::FF_TYPE_TEXT, 0.0f, 0.0f, 1.0f, ""},
        {e.image, "Image", ffgl::FF_TYPE_FILE, 0.0f, 0.0f, 1.0f, "Look"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParamInfo* p = host.findParam(static_cast<std::uint32_t>(c.index));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->name, c.name);
        EXPECT_EQ(p->type, c.type);
        EXPECT_FLOAT_EQ(p->defaultValue, c.defaultValue);
        EXPECT_FLOAT_EQ(p->rangeMin, c.min);
        EXPECT_FLOAT_EQ(p->rangeMax, c.max);
        EXPECT_EQ(p->group, c.group);
        // The effect's live values start at the published defaults, before any set.
        EXPECT_FLOAT_EQ(e.values[static_cast<size_t>(c.index)], c.defaultValue);
    }
    const ParamInfo* mode = host.findParam(static_cast<std::uint32_t>(e.mode));
    ASSERT_EQ(mode->elements.size(), 3u);
    EXPECT_EQ(mode->elements[2].name, "Three");
    EXPECT_FLOAT_EQ(mode->elements[2].value, 2.0f);
    // A parameter that is not an option still has one element, not none.
    EXPECT_EQ(host.findParam(static_cast<std::uint32_t>(e.size))->elements.size(), 1u);
    EXPECT_EQ(host.findParam(static_cast<std::uint32_t>(e.image))->fileExtensions,
              (std::vector<std::string>{"png", "gif"}));
    EXPECT_EQ(host.minInputs, 1);
    EXPECT_EQ(host.maxInputs, 1);
}

TEST(Params, AShownNameReachesTheHostOncePerChange) {
    Published published;
    TestEffect& e = published.effect;
    FxInstance& host = published.instance;
    const auto image = static_cast<std::uint32_t>(e.image);
    e.setDisplayName(e.image, "Image (loading)");
    e.setDisplayName(e.image, "Image (loading)");  // no change: nothing more to tell
    EXPECT_EQ(e.displayName(image), "Image (loading)");
    EXPECT_EQ(host.findParam(image)->displayName, "Image (loading)");
    ffgl::ParamEventStruct events[4] = {};
    // Room for four events, but one comes back: the repeated name queued nothing. Taking events
    // also empties the queue, so the later counts start from zero.
    ASSERT_EQ(host.takeParamEvents(4, events), 1u);
    EXPECT_EQ(events[0].ParameterNumber, image);
    EXPECT_EQ(events[0].eventFlags, ffgl::FF_EVENT_FLAG_DISPLAY_NAME);
    // Going back to the empty name is a change too and is reported like any other.
    e.setDisplayName(e.image, "");
    EXPECT_EQ(host.findParam(image)->displayName, "");
    EXPECT_EQ(host.takeParamEvents(4, events), 1u);
    e.setDisplayName(-1, "x");  // names no parameter
    e.setDisplayName(1000, "x");
    EXPECT_EQ(host.takeParamEvents(4, events), 0u);
    // An index outside the parameters answers with empty text.
    EXPECT_EQ(e.displayName(1000), "");
}

TEST(Params, SetFloatClampsByKindAndDisplays) {
    struct Case {
        const char* what;
        // A pointer to member is used because the index exists only once an effect has been
        // constructed. The offset then picks a channel of the colour: 0 red, 1 green, 2 blue.
        int TestEffect::*param;
        int offset;
        float set;
        float stored;
        const char* display;
    } cases[] = {
        {"float above max", &TestEffect::size, 0, 30.0f, 24.0f, "24.00"},
        {"float below min", &TestEffect::size, 0, -5.0f, 3.0f, "3.00"},
        {"float inside", &TestEffect::glow, 0, 1.234f, 1.234f, "1.23"},
        {"option above last", &TestEffect::mode, 0, 7.0f, 2.0f, "Three"},
        {"option not made whole", &TestEffect::mode, 0, 1.4f, 1.4f, "Two"},
        {"option rounds half up", &TestEffect::mode, 0, 1.5f, 1.5f, "Three"},
        {"option below zero", &TestEffect::mode, 0, -1.0f, 0.0f, "One"},
        {"switch at half", &TestEffect::flip, 0, 0.5f, 0.0f, "Off"},
        {"switch above half", &TestEffect::flip, 0, 0.51f, 1.0f, "On"},
        {"event", &TestEffect::fire, 0, 0.9f, 1.0f, "On"},
        {"colour channel", &TestEffect::tint, 1, 1.2f, 1.0f, "1.00"},
        {"colour channel low", &TestEffect::tint, 2, -0.2f, 0.0f, "0.00"},
    };
    // Clamping is not a refusal: the set answers true even when the value is changed. An option is
    // clamped but stays fractional, and rounding happens for display: 1.4 shows entry 1, "Two",
    // while 1.5 shows entry 2, "Three". A switch is stored as 0 or 1 and turns on above 0.5, not
    // at it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh effect for each case keeps one stored value from hiding another's failure.
        TestEffect e;
        const auto i = static_cast<std::uint32_t>(e.*c.param + c.offset);
        ASSERT_TRUE(e.setFloatParameter(i, c.set));
        EXPECT_FLOAT_EQ(e.getFloatParameter(i), c.stored);
        EXPECT_STREQ(e.getParameterDisplay(i), c.display);
    }
}

TEST(Params, ColourChannelsAreIndependent) {
    TestEffect e;
    ASSERT_TRUE(e.setFloatParameter(static_cast<std::uint32_t>(e.tint + 1), 0.9f));
    // Red and blue keep their defaults, 1.0 and 0.78, when green alone is set.
    EXPECT_FLOAT_EQ(e.values[static_cast<size_t>(e.tint)], 1.0f);
    EXPECT_FLOAT_EQ(e.values[static_cast<size_t>(e.tint) + 1], 0.9f);
    EXPECT_FLOAT_EQ(e.values[static_cast<size_t>(e.tint) + 2], 0.78f);
}

TEST(Params, RefusedSetsChangeNothing) {
    TestEffect e;
    const auto size = static_cast<std::uint32_t>(e.size);
    EXPECT_FALSE(e.setFloatParameter(size, std::numeric_limits<float>::quiet_NaN()));
    // Infinity is refused and not clamped to the maximum of 24, so the default 9 is still there
    // afterwards.
    EXPECT_FALSE(e.setFloatParameter(size, std::numeric_limits<float>::infinity()));
    EXPECT_FALSE(e.setFloatParameter(size, -std::numeric_limits<float>::infinity()));
    EXPECT_FLOAT_EQ(e.getFloatParameter(size), 9.0f);
    // paramCount() is the first index past the end, the closest one that must be refused.
    EXPECT_FALSE(e.setFloatParameter(e.paramCount(), 1.0f));
    EXPECT_FALSE(e.setTextParameter(size, "text on a float"));
    EXPECT_FALSE(e.setTextParameter(e.paramCount(), "x"));
    // For an unknown index the text getters answer null, unlike displayName, and the float getter
    // answers 0.
    EXPECT_EQ(e.getParameterDisplay(e.paramCount()), nullptr);
    EXPECT_EQ(e.getTextParameter(e.paramCount()), nullptr);
    EXPECT_EQ(e.getFloatParameter(e.paramCount()), 0.0f);
}

TEST(Params, EventCountsRisingEdgesOnce) {
    TestEffect e;
    const auto fire = static_cast<std::uint32_t>(e.fire);
    EXPECT_FALSE(e.triggered(e.fire));
    // The value rises at the second and fifth steps. The repeated 1 in between is no new edge.
    for (float v : {0.0f, 1.0f, 1.0f, 0.0f, 1.0f}) e.setFloatParameter(fire, v);
    EXPECT_TRUE(e.triggered(e.fire));  // two edges, one answer
    // Asking consumes the trigger, so a second question without a new edge answers false.
    EXPECT_FALSE(e.triggered(e.fire));
    EXPECT_FALSE(e.triggered(-1));
    EXPECT_FALSE(e.triggered(1000));
}

TEST(Params, TextsCountChangesAndAreCut) {
    TestEffect e;
    const auto title = static_cast<std::uint32_t>(e.title);
    EXPECT_TRUE(e.setTextParameter(title, "hello"));
    EXPECT_TRUE(e.setTextParameter(title, "hello"));
    // Setting the same text again succeeds but does not raise the version, so the version can be
    // used to detect real changes.
    EXPECT_EQ(e.textVersions[title], 1u);
    EXPECT_STREQ(e.getParameterDisplay(title), "hello");
    EXPECT_TRUE(e.setTextParameter(title, nullptr));  // null is empty
    EXPECT_STREQ(e.getTextParameter(title), "");
    // From "hello" to empty is a change, hence version 2.
    EXPECT_EQ(e.textVersions[title], 2u);

    const std::string longText(5000, 'x');
    EXPECT_TRUE(e.setTextParameter(title, longText.c_str()));
    EXPECT_EQ(std::string(e.getTextParameter(title)), longText.substr(0, 4096));
    EXPECT_EQ(e.textVersions[title], 3u);
    const std::string longer = longText + "yy";  // equal in its first 4096 bytes
    EXPECT_TRUE(e.setTextParameter(title, longer.c_str()));
    // The text is cut before it is compared: 5002 characters shorten to the same 4096 already
    // stored, so the version stays at 3.
    EXPECT_EQ(e.textVersions[title], 3u);
}

TEST(Params, FileDisplayIsTheNameAfterTheLastSeparator) {
    struct Case {
        const char* path;
        const char* display;
    } cases[] = {
        {"C:\\shows\\night\\a.png", "a.png"},
        {"/home/vj/loops/b.gif", "b.gif"},
        {"plain.jpg", "plain.jpg"},
        {"mixed/dir\\c.bmp", "c.bmp"},
        {"folder/", ""},
    };
    // Both slash kinds count, whichever comes last: "mixed/dir\\c.bmp" shows "c.bmp". A path that
    // ends in a separator shows nothing.
    for (const Case& c : cases) {
        TestEffect e;
        const auto image = static_cast<std::uint32_t>(e.image);
        ASSERT_TRUE(e.setTextParameter(image, c.path));
        EXPECT_STREQ(e.getParameterDisplay(image), c.display) << c.path;
        // The shortening is for display; the stored text remains the full path.
        EXPECT_STREQ(e.getTextParameter(image), c.path);
    }
}

}  // namespace
