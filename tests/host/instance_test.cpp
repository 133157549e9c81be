// Instances through the host interface, in a real OpenGL context.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "offline_host/host_gl.h"
#include "tests/host/plugin_fixture.h"

using namespace ffgl;

namespace {

using Instance = PluginGlTest;

std::uint64_t raw(FFMixed m) { return reinterpret_cast<std::uint64_t>(m.PointerValue); }

TEST_F(Instance, LifeCycleAndParameterTraffic) {
    void* inst = host.instantiate(64, 48);
    ASSERT_NE(inst, nullptr);

    EXPECT_EQ(raw(host.call(FF_GET_INPUT_STATUS, 0u, inst)), FF_INPUT_INUSE);
    EXPECT_EQ(raw(host.call(FF_GET_INPUT_STATUS, 1u, inst)), FF_FAIL);

    // Floats come back as their bits in the low half.
    const FFMixed count = host.call(FF_GET_PARAMETER, param::kCount, inst);
    EXPECT_EQ(raw(count) >> 32, 0u);
    EXPECT_FLOAT_EQ(floatOf(count), 9.0f);
    EXPECT_TRUE(host.setFloat(inst, param::kCount, 30.0f));
    EXPECT_FLOAT_EQ(host.getFloat(inst, param::kCount), 24.0f);
    EXPECT_EQ(host.display(inst, param::kCount), "24.00");
    EXPECT_FALSE(host.setFloat(inst, param::kParameters, 1.0f));

    EXPECT_TRUE(host.setText(inst, param::kImageFile, "C:\\loops\\heart.png"));
    EXPECT_EQ(host.getText(inst, param::kImageFile), "C:\\loops\\heart.png");
    EXPECT_EQ(host.display(inst, param::kImageFile), "heart.png");
    EXPECT_FALSE(host.setText(inst, param::kImageFile, nullptr));  // null text pointer in the structure

    EXPECT_EQ(host.displayName(inst, param::kShape), "");  // empty until something sets it
    EXPECT_EQ(host.displayName(nullptr, param::kShape), "<fail>");
    EXPECT_TRUE(host.takeEvents(inst).empty());

    SetParameterElementValueStruct ev{param::kShape, 2, mixedFloat(5.0f)};
    EXPECT_EQ(raw(host.callPtr(FF_SET_PARAMETER_ELEMENT_VALUE, &ev, inst)), FF_SUCCESS);
    GetParameterElementValueStruct q{param::kShape, 2};
    EXPECT_FLOAT_EQ(floatOf(host.callPtr(FF_GET_PARAMETER_ELEMENT_VALUE, &q, inst)), 5.0f);
    EXPECT_FLOAT_EQ(floatOf(host.callPtr(FF_GET_PARAMETER_ELEMENT_VALUE, &q)), 2.0f);  // prototype unchanged
    ev.ElementNumber = 10;
    EXPECT_EQ(raw(host.callPtr(FF_SET_PARAMETER_ELEMENT_VALUE, &ev, inst)), FF_FAIL);

    SetHostinfoStruct hi{"Test Host", nullptr};
    EXPECT_EQ(raw(host.callPtr(FF_SET_HOSTINFO, &hi, inst)), FF_FAIL);
    hi.version = "1.0";
    EXPECT_EQ(raw(host.callPtr(FF_SET_HOSTINFO, &hi, inst)), FF_SUCCESS);
    EXPECT_EQ(raw(host.call(FF_SET_SAMPLERATE, 48000u, inst)), FF_SUCCESS);
    EXPECT_TRUE(host.setTime(inst, 12.5));
    EXPECT_TRUE(host.setBeat(inst, 128.0f, 0.25f));
    EXPECT_EQ(raw(host.call(FF_CONNECT, 0u, inst)), FF_SUCCESS);
    FFGLViewportStruct vp{0, 0, 32, 32};
    EXPECT_EQ(raw(host.callPtr(FF_RESIZE, &vp, inst)), FF_SUCCESS);
    EXPECT_EQ(raw(host.callPtr(FF_RESIZE, nullptr, inst)), FF_FAIL);

    EXPECT_TRUE(host.deinstantiate(inst));
}

// Instances leave nothing behind in the host's context: the second one made
// and removed leaves exactly what was there before, as the first did.
TEST_F(Instance, RemovedInstancesLeaveNothingInTheContext) {
    makeLayer(40, 30);
    const offline_host::GlObjects before = offline_host::liveGlObjects();
    for (int run = 0; run < 2; ++run) {
        void* inst = host.instantiate(40, 30);
        ASSERT_NE(inst, nullptr);
        EXPECT_TRUE(frame(inst));
        EXPECT_TRUE(host.deinstantiate(inst));
        EXPECT_EQ(offline_host::liveGlObjects(), before) << "run " << run;
    }
    EXPECT_EQ(offline_host::glErrorCode(), errorAfterFrame());
}

TEST_F(Instance, FrameHandsTheHostItsStateBack) {
    void* inst = host.instantiate(40, 30);
    ASSERT_NE(inst, nullptr);
    makeLayer(40, 30);

    // The host's own framebuffer and viewport are current when it calls.
    offline_host::bindFramebufferAndViewport(output.framebuffer, 3, 4, 20, 10);
    ASSERT_TRUE(frame(inst));

    const offline_host::GlStateSnapshot s = offline_host::snapshotState();
    EXPECT_EQ(offline_host::glErrorCode(), errorAfterFrame());
    EXPECT_EQ(s.blend, 0);
    EXPECT_EQ(s.blendEqRgb, 0x8006);  // GL_FUNC_ADD
    EXPECT_EQ(s.blendEqAlpha, 0x8006);
    EXPECT_EQ(s.blendSrcRgb, 1);  // GL_ONE
    EXPECT_EQ(s.blendDstRgb, 0);  // GL_ZERO
    EXPECT_EQ(s.activeUnit, 0x84C0);
    for (int u = 0; u < 8; ++u) {
        EXPECT_EQ(s.texture2d[u], 0) << "unit " << u;
        EXPECT_EQ(s.texture2dArray[u], 0) << "unit " << u;
    }
    EXPECT_EQ(s.program, 0);
    EXPECT_EQ(s.vertexArray, 0);
    EXPECT_EQ(s.arrayBuffer, 0);
    EXPECT_EQ(s.framebuffer, static_cast<int>(output.framebuffer));
    EXPECT_EQ(s.viewport[0], 3);
    EXPECT_EQ(s.viewport[1], 4);
    EXPECT_EQ(s.viewport[2], 20);
    EXPECT_EQ(s.viewport[3], 10);

    EXPECT_TRUE(host.deinstantiate(inst));
}

TEST_F(Instance, BadFramesAreRefused) {
    void* inst = host.instantiate(16, 16);
    ASSERT_NE(inst, nullptr);
    makeLayer(16, 16);
    EXPECT_EQ(raw(host.callPtr(FF_PROCESS_OPENGL, nullptr, inst)), FF_FAIL);
    EXPECT_FALSE(host.processFrame(inst, 0, 16, 16, output.framebuffer));  // texture name 0
    EXPECT_FALSE(host.processFrame(inst, input.texture, 0, 16, output.framebuffer));
    ProcessOpenGLStruct empty{0, nullptr, output.framebuffer};
    EXPECT_EQ(raw(host.callPtr(FF_PROCESS_OPENGL, &empty, inst)), FF_FAIL);
    EXPECT_TRUE(frame(inst));
    EXPECT_TRUE(host.deinstantiate(inst));
}

TEST_F(Instance, ManyInstancesLiveSideBySide) {
    void* a = host.instantiate(16, 16);
    void* b = host.instantiate(16, 16);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_TRUE(host.setFloat(a, param::kOpacity, 0.25f));
    EXPECT_FLOAT_EQ(host.getFloat(b, param::kOpacity), 1.0f);
    EXPECT_TRUE(host.deinstantiate(a));
    EXPECT_TRUE(host.deinstantiate(b));
}

// A host may deinitialise (code 2) whenever it tears down one instance, and
// keeps using texts it read before: they stay where it saw them until the
// library is unloaded, and live instances keep working.
TEST_F(Instance, TextsTheHostHoldsOutliveDeinitialise) {
    struct Held {
        const char* what;
        std::function<const char*()> query;
        std::string text;
        const char* pointer = nullptr;
    };
    void* first = host.instantiate(16, 16);
    ASSERT_NE(first, nullptr);
    GetParameterElementNameStruct label{param::kShape, 9};
    GetFileParameterExtensionStruct extension{param::kImageFile, 5};
    auto text = [](FFMixed m) { return static_cast<const char*>(m.PointerValue); };
    auto extended = [&] {
        return static_cast<const PluginExtendedInfoStruct*>(host.call(FF_GET_EXTENDED_INFO, 0u).PointerValue);
    };
    std::vector<Held> held = {
        {"name", [&] { return text(host.call(FF_GET_PARAMETER_NAME, param::kMix)); }, "Mix"},
        {"default text", [&] { return text(host.call(FF_GET_PARAMETER_DEFAULT, param::kImageFile)); }, ""},
        {"option label", [&] { return text(host.callPtr(FF_GET_PARAMETER_ELEMENT_NAME, &label)); }, "Custom Image"},
        {"option label of an instance",
         [&] { return text(host.callPtr(FF_GET_PARAMETER_ELEMENT_NAME, &label, first)); }, "Custom Image"},
        {"extension", [&] { return text(host.callPtr(FF_GET_FILE_PARAMETER_EXTENSION, &extension)); }, "tga"},
        {"description", [&] { return extended()->Description; }, ""},
        {"about", [&] { return extended()->About; }, "Kavari - Qivora"},
    };
    for (Held& h : held) {
        h.pointer = h.query();
        ASSERT_NE(h.pointer, nullptr) << h.what;
        if (h.text.empty()) h.text = h.pointer;
    }

    // The order one real host uses, and then some.
    EXPECT_EQ(raw(host.call(FF_DEINITIALISE, 0u)), FF_SUCCESS);
    EXPECT_TRUE(host.setText(first, param::kImageFile, held[1].pointer));  // the default text it read earlier
    EXPECT_EQ(raw(host.call(FF_INITIALISE_V2, 0u)), FF_SUCCESS);
    EXPECT_EQ(raw(host.call(FF_GET_NUM_PARAMETERS, 0u)), param::kParameters);
    EXPECT_TRUE(host.deinstantiate(first));
    EXPECT_EQ(raw(host.call(FF_DEINITIALISE, 0u)), FF_SUCCESS);
    void* second = host.instantiate(16, 16);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(raw(host.call(FF_DEINITIALISE, 0u)), FF_SUCCESS);
    for (const Held& h : held) {
        EXPECT_STREQ(h.pointer, h.text.c_str()) << h.what;
        if (std::string(h.what) != "option label of an instance") {
            EXPECT_EQ(h.query(), h.pointer) << h.what;  // answered again from where the host saw it
        }
    }
    EXPECT_TRUE(host.setText(second, param::kImageFile, held[1].pointer));
    EXPECT_TRUE(host.setText(second, param::kImageFile, "x.png"));
    EXPECT_EQ(host.getText(second, param::kImageFile), "x.png");
    makeLayer(16, 16);
    EXPECT_TRUE(frame(second));
    EXPECT_TRUE(host.deinstantiate(second));
}

// FF_SET_TIME: hosts built on older kits pass the time as a float by value
// where the address of a double belongs. An address no double can have is
// refused; any other is taken without being read, so that one where nothing
// can be read (a float that looks like an aligned address) cannot end the
// host, and no time is refused for its value.
TEST_F(Instance, SetTimeRefusesOnlyWhatCannotBeTheAddressOfATimeAndReadsNothing) {
    void* inst = host.instantiate(16, 16);
    ASSERT_NE(inst, nullptr);
    const long page = sysconf(_SC_PAGESIZE);
    void* guarded = mmap(nullptr, static_cast<std::size_t>(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    void* gone = mmap(nullptr, static_cast<std::size_t>(page), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(guarded, MAP_FAILED);
    ASSERT_NE(gone, MAP_FAILED);
    ASSERT_EQ(munmap(gone, static_cast<std::size_t>(page)), 0);
    alignas(8) unsigned char bytes[24] = {};
    const double t = 12.5, nan = std::nan("");
    std::memcpy(bytes, &t, sizeof t);
    std::memcpy(bytes + 8, &nan, sizeof nan);
    const struct {
        const char* what;
        void* address;
        std::uint64_t answer;
    } cases[] = {
        {"a time", bytes, FF_SUCCESS},
        {"a value that is no time", bytes + 8, FF_SUCCESS},
        {"12.34f by value, 0x414570A4", bytes + 4, FF_FAIL},
        {"an odd address", bytes + 3, FF_FAIL},
        {"memory that cannot be read", guarded, FF_SUCCESS},
        {"memory that is gone", static_cast<char*>(gone) + 8, FF_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(raw(host.callPtr(FF_SET_TIME, c.address, inst)), c.answer);
    }
    munmap(guarded, static_cast<std::size_t>(page));
    EXPECT_TRUE(host.deinstantiate(inst));
}

// Some hosts pass a parameter index where a structure belongs. Nothing valid
// lives in the first 64 KiB, so such a pointer is refused like null, and so are
// low pointers inside the structures.
TEST_F(Instance, PointersIntoTheFirst64KiBAnswerLikeNull) {
    void* inst = host.instantiate(16, 16);
    ASSERT_NE(inst, nullptr);
    struct Case {
        FFUInt32 code;
        bool instance;
        std::uint64_t answer;
    } cases[] = {
        {FF_SET_PARAMETER, true, FF_FAIL},
        {FF_PROCESS_OPENGL, true, FF_FAIL},
        {FF_INSTANTIATE_GL, false, FF_FAIL},
        {FF_SET_TIME, true, FF_FAIL},
        {FF_RESIZE, true, FF_FAIL},
        {FF_GET_PARAMETER_ELEMENT_NAME, false, 0},
        {FF_GET_PARAMETER_ELEMENT_NAME, true, 0},
        {FF_GET_PARAMETER_ELEMENT_VALUE, false, FF_FAIL},
        {FF_SET_PARAMETER_ELEMENT_VALUE, true, FF_FAIL},
        {FF_SET_BEATINFO, true, FF_FAIL},
        {FF_SET_HOSTINFO, true, FF_FAIL},
        {FF_GET_RANGE, false, FF_FAIL},
        {FF_GET_THUMBNAIL, false, FF_FAIL},
        {FF_GET_FILE_PARAMETER_EXTENSION, false, 0},
        {FF_GET_PARAMETER_EVENTS, true, FF_FAIL},
        {FF_GET_SEPARATOR_ELEMENT_INDEX, false, FF_FAIL},
        {FF_GET_PARAMETER_GROUP, false, FF_FAIL},
        {FF_GET_PARAMETER_DISPLAY_NAME, true, FF_FAIL},
    };
    for (const Case& c : cases)
        for (std::uintptr_t address :
             {std::uintptr_t{1}, std::uintptr_t{3}, std::uintptr_t{30}, std::uintptr_t{0xFFFF}}) {
            SCOPED_TRACE(testing::Message() << "code " << c.code << " pointer " << address);
            EXPECT_EQ(raw(host.callPtr(c.code, reinterpret_cast<const void*>(address), c.instance ? inst : nullptr)),
                      c.answer);
        }

    const void* low = reinterpret_cast<const void*>(std::uintptr_t{2});
    SetParameterStruct text{1, mixedPtr(low)};  // "Image File" takes a text pointer
    EXPECT_EQ(raw(host.callPtr(FF_SET_PARAMETER, &text, inst)), FF_FAIL);
    SetHostinfoStruct hostInfo{static_cast<const char*>(low), "1.0"};
    EXPECT_EQ(raw(host.callPtr(FF_SET_HOSTINFO, &hostInfo, inst)), FF_FAIL);
    GetStringStruct name{22, static_cast<char*>(const_cast<void*>(low)), 16};
    EXPECT_EQ(raw(host.callPtr(FF_GET_PARAMETER_DISPLAY_NAME, &name, inst)), FF_FAIL);
    EXPECT_EQ(raw(host.callPtr(FF_GET_PARAMETER_GROUP, &name)), FF_FAIL);
    ProcessOpenGLStruct frame{1, static_cast<FFGLTextureStruct**>(const_cast<void*>(low)), 0};
    EXPECT_EQ(raw(host.callPtr(FF_PROCESS_OPENGL, &frame, inst)), FF_FAIL);
    FFGLTextureStruct* lowRecord[1] = {static_cast<FFGLTextureStruct*>(const_cast<void*>(low))};
    frame.inputTextures = lowRecord;
    EXPECT_EQ(raw(host.callPtr(FF_PROCESS_OPENGL, &frame, inst)), FF_FAIL);
    // A low event array is not written to: the call only counts.
    GetParamEventsStruct events{4, static_cast<ParamEventStruct*>(const_cast<void*>(low))};
    EXPECT_EQ(raw(host.callPtr(FF_GET_PARAMETER_EVENTS, &events, inst)), FF_SUCCESS);
    EXPECT_EQ(events.numEvents, 0u);

    // Just above the limit the plug-in reads as usual: the API stays at 2.1.
    const auto* info = static_cast<const PluginInfoStruct*>(host.call(FF_GET_INFO, 0u).PointerValue);
    EXPECT_GE(reinterpret_cast<std::uintptr_t>(info), std::uintptr_t{0x10000});
    EXPECT_EQ(info->APIMinorVersion, 1u);
    EXPECT_TRUE(host.deinstantiate(inst));
}

// A context without OpenGL 4.1 makes the load fail; the next instantiation,
// in a good context, loads and works.
TEST_F(Instance, AFailedOpenGLLoadIsTriedAgainInTheNextContext) {
    context.destroy();
    offline_host::GlContext old;
    ASSERT_TRUE(old.createEs3()) << old.error();
    EXPECT_EQ(host.instantiate(16, 16), nullptr);
    EXPECT_EQ(host.instantiate(16, 16), nullptr);
    old.destroy();
    ASSERT_TRUE(context.create(4, 1));
    void* inst = host.instantiate(16, 16);
    ASSERT_NE(inst, nullptr);
    makeLayer(16, 16);
    EXPECT_TRUE(frame(inst));
    EXPECT_TRUE(host.deinstantiate(inst));
    EXPECT_EQ(raw(host.call(FF_GET_NUM_PARAMETERS, 0u)), param::kParameters);
}

}  // namespace
