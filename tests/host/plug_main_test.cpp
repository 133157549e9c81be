// The code table as a host sees it, before and without any instance.
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/host/plugin_fixture.h"

using namespace ffgl;

namespace {

using PlugMain = PluginTest;

std::uint64_t raw(FFMixed m) { return reinterpret_cast<std::uint64_t>(m.PointerValue); }

TEST_F(PlugMain, IdentityRecordsAnswerBeforeAnythingElse) {
    const auto* info = static_cast<const PluginInfoStruct*>(host.call(FF_GET_INFO, 0u).PointerValue);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->APIMajorVersion, 2u);
    EXPECT_EQ(info->APIMinorVersion, 1u);
    EXPECT_EQ(std::string(info->PluginUniqueID, 4), "QVMR");
    EXPECT_EQ(std::string(info->PluginName, 16), "Qivora Moravelle");
    EXPECT_EQ(info->PluginType, FF_EFFECT);

    const auto* ext = static_cast<const PluginExtendedInfoStruct*>(host.call(FF_GET_EXTENDED_INFO, 0u).PointerValue);
    ASSERT_NE(ext, nullptr);  // its version: the next test
    EXPECT_STREQ(ext->Description,
                 "Glowing 3D hearts, stars, flowers or notes circle every face automatically: halo, crown, orbit, "
                 "float-up and beat burst.");
    EXPECT_STREQ(ext->About, "Kavari - Qivora");
    EXPECT_EQ(ext->FreeFrameExtendedDataSize, 0u);
    EXPECT_EQ(ext->FreeFrameExtendedDataBlock, nullptr);
}

// The release packages are named by the project's version; the module a host
// loads must report the same major and minor version.
TEST_F(PlugMain, ExtendedInfoReportsTheProjectVersion) {
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(QM_PROJECT_VERSION, "%u.%u.%u", &major, &minor, &patch), 3) << QM_PROJECT_VERSION;
    const auto* ext = static_cast<const PluginExtendedInfoStruct*>(host.call(FF_GET_EXTENDED_INFO, 0u).PointerValue);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->PluginMajorVersion, major);
    EXPECT_EQ(ext->PluginMinorVersion, minor);
}

TEST_F(PlugMain, ParameterQueriesCreateThePrototypeOnDemand) {
    EXPECT_EQ(raw(host.call(FF_GET_NUM_PARAMETERS, 0u)), 31u);  // before code 34
    EXPECT_EQ(raw(host.call(FF_INITIALISE_V2, 0u)), FF_SUCCESS);
    EXPECT_EQ(raw(host.call(FF_INITIALISE_V2, 0u)), FF_SUCCESS);
    EXPECT_EQ(raw(host.call(FF_DEINITIALISE, 0u)), FF_SUCCESS);
    EXPECT_EQ(raw(host.call(FF_GET_NUM_PARAMETERS, 0u)), 31u);  // made again
}

TEST_F(PlugMain, CapabilitiesAndUnsupportedCodes) {
    struct Case {
        FFUInt32 code, input;
        std::uint64_t answer;
    } cases[] = {
        {FF_GET_PLUGIN_CAPS, FF_CAP_SET_TIME, 1},
        {FF_GET_PLUGIN_CAPS, FF_CAP_MINIMUM_INPUT_FRAMES, 1},
        {FF_GET_PLUGIN_CAPS, FF_CAP_MAXIMUM_INPUT_FRAMES, 1},
        {FF_GET_PLUGIN_CAPS, FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION, 0},
        {FF_GET_PLUGIN_CAPS, FF_CAP_PROCESSOPENGL, 0},
        {FF_GET_PLUGIN_CAPS, 999, 0},
        {FF_ENABLE_PLUGIN_CAP, FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION, FF_FAIL},
        {FF_ENABLE_PLUGIN_CAP, FF_CAP_SET_TIME, FF_FAIL},
        {FF_INITIALISE, 0, FF_FAIL},
        {FF_PROCESS_FRAME, 0, FF_FAIL},
        {FF_INSTANTIATE, 0, FF_FAIL},
        {FF_DEINSTANTIATE, 0, FF_FAIL},
        {FF_PROCESS_FRAME_COPY, 0, FF_FAIL},
        {24, 0, FF_FAIL},
        {30, 0, FF_FAIL},
        {52, 0, FF_FAIL},
        {0xFFFFFFFF, 0, FF_FAIL},
        {FF_GET_PLUGIN_SHORT_NAME, 0, 0},
        {FF_GET_NUM_ELEMENT_SEPARATORS, 0, 0},
        {FF_GET_PARAMETER_USAGE, 0, 0},
        {FF_GET_PARAMETER_USAGE, 31, FF_FAIL},
        {FF_GET_PARAMETER_TYPE, 0, FF_TYPE_OPTION},
        {FF_GET_PARAMETER_TYPE, 1, FF_TYPE_FILE},
        {FF_GET_PARAMETER_TYPE, 4, FF_TYPE_RED},
        {FF_GET_PARAMETER_TYPE, 31, FF_FAIL},
        {FF_GET_PARAMETER_DEFAULT, 31, FF_FAIL},
        {FF_GET_PARAMETER_NAME, 31, 0},
        {FF_GET_NUM_PARAMETER_ELEMENTS, 0, 10},
        {FF_GET_NUM_PARAMETER_ELEMENTS, 7, 1},
        {FF_GET_NUM_PARAMETER_ELEMENTS, 1, 0},
        {FF_GET_NUM_PARAMETER_ELEMENTS, 31, FF_FAIL},
        {FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, 1, 6},
        {FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, 0, 0},
        {FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, 31, 0},
        {FF_GET_PARAMETER_VISIBILITY, 30, 1},
        {FF_GET_PARAMETER_VISIBILITY, 31, FF_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " input " << c.input);
        EXPECT_EQ(raw(host.call(c.code, c.input)), c.answer);
    }
}

TEST_F(PlugMain, InstanceCodesWithoutAnInstanceOrStructureFail) {
    const FFUInt32 instanceCodes[] = {FF_GET_PARAMETER_DISPLAY,
                                      FF_SET_PARAMETER,
                                      FF_GET_PARAMETER,
                                      FF_GET_INPUT_STATUS,
                                      FF_PROCESS_OPENGL,
                                      FF_DEINSTANTIATE_GL,
                                      FF_SET_TIME,
                                      FF_CONNECT,
                                      FF_DISCONNECT,
                                      FF_RESIZE,
                                      FF_SET_PARAMETER_ELEMENT_VALUE,
                                      FF_SET_BEATINFO,
                                      FF_SET_HOSTINFO,
                                      FF_SET_SAMPLERATE,
                                      FF_GET_PARAMETER_EVENTS,
                                      FF_GET_PARAMETER_DISPLAY_NAME};
    for (FFUInt32 code : instanceCodes) EXPECT_EQ(raw(host.call(code, 0u, nullptr)), FF_FAIL) << code;

    const FFUInt32 structureCodes[] = {FF_INSTANTIATE_GL,      FF_GET_RANGE,
                                       FF_GET_THUMBNAIL,       FF_GET_SEPARATOR_ELEMENT_INDEX,
                                       FF_GET_PARAMETER_GROUP, FF_GET_PARAMETER_ELEMENT_VALUE};
    for (FFUInt32 code : structureCodes) EXPECT_EQ(raw(host.callPtr(code, nullptr)), FF_FAIL) << code;
    EXPECT_EQ(raw(host.callPtr(FF_GET_PARAMETER_ELEMENT_NAME, nullptr)), 0u);
    EXPECT_EQ(raw(host.callPtr(FF_GET_FILE_PARAMETER_EXTENSION, nullptr)), 0u);
}

TEST_F(PlugMain, StructuredQueries) {
    GetRangeStruct range{11, {0, 0}};
    EXPECT_EQ(raw(host.callPtr(FF_GET_RANGE, &range)), FF_SUCCESS);
    EXPECT_FLOAT_EQ(range.range.min, 3.0f);
    EXPECT_FLOAT_EQ(range.range.max, 24.0f);
    range = {99, {5, 5}};
    EXPECT_EQ(raw(host.callPtr(FF_GET_RANGE, &range)), FF_SUCCESS);
    EXPECT_FLOAT_EQ(range.range.min, 0.0f);
    EXPECT_FLOAT_EQ(range.range.max, 1.0f);

    GetParameterElementNameStruct element{3, 8};
    EXPECT_STREQ(static_cast<const char*>(host.callPtr(FF_GET_PARAMETER_ELEMENT_NAME, &element).PointerValue),
                 "Custom");
    EXPECT_FLOAT_EQ(floatOf(host.callPtr(FF_GET_PARAMETER_ELEMENT_VALUE, &element)), 8.0f);
    element = {3, 9};  // element == count
    EXPECT_EQ(raw(host.callPtr(FF_GET_PARAMETER_ELEMENT_NAME, &element)), 0u);
    EXPECT_EQ(raw(host.callPtr(FF_GET_PARAMETER_ELEMENT_VALUE, &element)), FF_FAIL);

    GetFileParameterExtensionStruct ext{1, 2};
    EXPECT_STREQ(static_cast<const char*>(host.callPtr(FF_GET_FILE_PARAMETER_EXTENSION, &ext).PointerValue), "jpeg");
    ext = {1, 6};
    EXPECT_EQ(raw(host.callPtr(FF_GET_FILE_PARAMETER_EXTENSION, &ext)), 0u);

    GetSeparatorElementIndexStruct sep{0, 0};
    EXPECT_EQ(raw(host.callPtr(FF_GET_SEPARATOR_ELEMENT_INDEX, &sep)), FF_FAIL);

    std::uint32_t pixels[4] = {};
    GetThumbnailStruct thumb{16, 16, pixels};
    EXPECT_EQ(raw(host.callPtr(FF_GET_THUMBNAIL, &thumb)), FF_FAIL);
    EXPECT_EQ(thumb.width, 0u);
    EXPECT_EQ(thumb.height, 0u);

    // Default of a float travels as its bits in the low half, high half 0.
    const FFMixed glowDefault = host.call(FF_GET_PARAMETER_DEFAULT, 7u);
    EXPECT_EQ(raw(glowDefault) >> 32, 0u);
    EXPECT_FLOAT_EQ(floatOf(glowDefault), 0.7f);
    EXPECT_STREQ(static_cast<const char*>(host.call(FF_GET_PARAMETER_DEFAULT, 1u).PointerValue), "");
}

TEST_F(PlugMain, GroupTextIsCopiedWithoutTerminator) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    GetStringStruct s{22, buffer, 3};  // "Detection"
    EXPECT_EQ(raw(host.callPtr(FF_GET_PARAMETER_GROUP, &s)), FF_SUCCESS);
    EXPECT_EQ(std::string(buffer, 8), "Det#####");
    s.stringBufferSize = 0;
    EXPECT_EQ(raw(host.callPtr(FF_GET_PARAMETER_GROUP, &s)), FF_FAIL);
    std::memset(buffer, '#', sizeof buffer);
    s = {99, buffer, 8};  // no such parameter: empty text, nothing written
    EXPECT_EQ(raw(host.callPtr(FF_GET_PARAMETER_GROUP, &s)), FF_SUCCESS);
    EXPECT_EQ(std::string(buffer, 8), "########");
}

TEST_F(PlugMain, LogCallbackIsStoredNeverCalled) {
    static int calls = 0;
    host.setLogCallback([](const char*) { ++calls; });
    host.call(FF_GET_NUM_PARAMETERS, 0u);
    host.setLogCallback(nullptr);
    EXPECT_EQ(calls, 0);
}

}  // namespace
