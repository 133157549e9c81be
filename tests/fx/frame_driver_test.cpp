/*
 * Drives a test effect frame by frame on a fake clock and checks the frame information it records:
 * step, time, beat, bar, size and texture range. Most calls go through plugMain to an instance
 * that owns the effect; two tests at the end use bare effects of their own. Each frame first moves
 * the clock, then sends the draw call, and the effect's list of frames shows what arrived. The
 * fixed frame step is remembered outside any effect, so it has to be forgotten around each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

#include "fx/frame_clock.h"
#include "fx/gl.h"
#include "host/fx_instance.h"
#include "offline_host/host_gl.h"
#include "tests/fx/test_effect.h"
#include "tests/gl_test_support.h"

// Declared by hand, and a C name carries no parameter types: a signature that differs from the
// definition would still link.
extern "C" ffgl::FFMixed FF_CALL plugMain(ffgl::FFUInt32 code, ffgl::FFMixed input, ffgl::FFInstanceID instance);

namespace {

// Seconds, moved only by the tests, so every step has a known length.
double g_now = 0.0;
double fakeClock() { return g_now; }

class FrameDriver : public GlTest {
protected:
    // The variable goes before the remembered step is forgotten, so the next read finds none and
    // frames are measured. The clock is swapped in before any frame can read the real one.
    void SetUp() override {
        GlTest::SetUp();
        unsetenv("QIVORA_FIXED_DT");
        fx::forgetFixedFrameStep();
        g_now = 100.0;
        effect.clock = fakeClock;
        ASSERT_TRUE(effect.initGL({0, 0, 64, 48}));
    }
    // GL objects are released before the base fixture is torn down. A test may already have called
    // deinitGL itself; a second call does nothing more.
    void TearDown() override {
        effect.deinitGL();
        unsetenv("QIVORA_FIXED_DT");
        fx::forgetFixedFrameStep();
        GlTest::TearDown();
    }
    // The host's calls go through plugMain with the standard's structures and
    // the host layer's instance, so a wrong layout or a wrong dispatch shows in
    // the frames.
    ffgl::FFUInt32 send(ffgl::FFUInt32 code, const void* structure) {
        // Cast to the base class before the address becomes a bare instance handle, because a
        // base's address may differ from that of the whole object.
        return plugMain(code, ffgl::mixedPtr(structure), static_cast<CFFGLPlugin*>(&instance)).UIntValue;
    }
    void beat(float bpm, float barPhase) {
        const ffgl::SetBeatinfoStruct s{bpm, barPhase};
        ASSERT_EQ(send(ffgl::FF_SET_BEATINFO, &s), ffgl::FF_SUCCESS);
    }
    // One frame after `step` seconds of the fake clock.
    const fx::FrameInfo& frame(double step, std::uint32_t hwWidth = 32, std::uint32_t texture = 7) {
        // The clock moves even when the frame is refused. A refused frame then returns the
        // previous one, or an empty one if there is none, so lastAnswer tells whether it was
        // drawn.
        g_now += step;
        // The picture is 32 of hwWidth texels wide: 64 gives a maxU of 0.5, 32 gives 1.
        input = {32, 16, hwWidth, 16, texture};
        inputs[0] = &input;
        ffgl::ProcessOpenGLStruct f{1, inputs, 0};
        lastAnswer = send(ffgl::FF_PROCESS_OPENGL, &f);
        static const fx::FrameInfo none{};
        return effect.frames.empty() ? none : effect.frames.back();
    }

    FxInstance instance{std::make_unique<TestEffect>()};
    // Refers into instance, so it must stay declared after it.
    TestEffect& effect = static_cast<TestEffect&>(instance.effect());
    ffgl::FFGLTextureStruct input{};
    ffgl::FFGLTextureStruct* inputs[1] = {nullptr};
    ffgl::FFUInt32 lastAnswer = 0;
};

TEST_F(FrameDriver, FirstFrameAndMeasuredSteps) {
    const fx::FrameInfo& f0 = frame(0.0);
    EXPECT_EQ(lastAnswer, ffgl::FF_SUCCESS);
    EXPECT_FLOAT_EQ(f0.dt, 1.0f / 60.0f);
    EXPECT_DOUBLE_EQ(f0.time, 1.0 / 60.0);
    EXPECT_EQ(f0.frameIndex, 0u);
    EXPECT_FALSE(f0.newBeat);
    EXPECT_FALSE(f0.newBar);
    // 120 bpm is 2 beats a second, and a first step of 1/60 s makes 1/30 beat.
    EXPECT_NEAR(f0.beat, 1.0 / 30.0, 1e-7);
    EXPECT_EQ(f0.width, 64u);  // the instance viewport
    EXPECT_EQ(f0.inputWidth, 32u);

    EXPECT_NEAR(frame(0.02).dt, 0.02, 1e-6);
    EXPECT_FLOAT_EQ(frame(2.0).dt, 0.1f);           // long stalls are capped
    EXPECT_FLOAT_EQ(frame(-1.0).dt, 1.0f / 60.0f);  // clock going back
    EXPECT_EQ(effect.frames.back().frameIndex, 3u);
}

TEST_F(FrameDriver, FreeBeatRunsAtBpmUntilTheHostSaysOtherwise) {
    frame(0.0);
    const double b0 = effect.frames.back().beat;
    for (int i = 0; i < 10; ++i) frame(0.1);
    EXPECT_NEAR(effect.frames.back().beat - b0, 2.0, 1e-6);  // 120 bpm
    beat(60.0f, 0.0f);                                       // constant bar phase: still free-running
    const double b1 = effect.frames.back().beat;
    for (int i = 0; i < 10; ++i) frame(0.1);
    EXPECT_NEAR(effect.frames.back().beat - b1, 1.0, 1e-6);
}

TEST_F(FrameDriver, HostBarPhaseDrivesTheBeat) {
    frame(0.0);  // sees bar phase 0 first
    struct Step {
        float phase;
        double beat;
        bool newBeat, newBar;
    } steps[] = {
        {0.1f, 0.4, false, false}, {0.5f, 2.0, true, false},
        {0.9f, 3.6, true, false},  {0.05f, 4.2, true, true},  // dropped by more than 0.5: a new bar
        {0.6f, 6.4, true, false},  {0.2f, 4.8, true, false},  // a small drop counts no bar
    };
    // The beat is four times the bars counted plus the phase. From 0.9 to 0.05 the phase drops by
    // 0.85, so a bar is counted: 4 * (1 + 0.05) = 4.2. From 0.6 to 0.2 it drops by only 0.4, so
    // the beat goes back from 6.4 to 4.8, which still reports a new beat.
    for (const Step& s : steps) {
        beat(120.0f, s.phase);
        const fx::FrameInfo& f = frame(0.1);
        SCOPED_TRACE(s.phase);
        EXPECT_NEAR(f.beat, s.beat, 1e-5);
        EXPECT_EQ(f.newBeat, s.newBeat);
        EXPECT_EQ(f.newBar, s.newBar);
        EXPECT_NEAR(f.barPhase, std::fmod(s.beat / 4.0, 1.0), 1e-5);
    }
}

// Tempo and phase are judged separately: the first call's 1 bpm is dropped while its phase is
// kept, wrapped to 0.75. 999 bpm is still taken, 1000 is not. The host gets FF_SUCCESS each time.
TEST_F(FrameDriver, BeatInfoOutsideItsRangeIsIgnored) {
    beat(1.0f, 2.75f);
    beat(1000.0f, NAN);
    beat(INFINITY, -INFINITY);
    EXPECT_FLOAT_EQ(frame(0.0).bpm, 120.0f);
    beat(999.0f, -0.25f);
    const fx::FrameInfo& f = frame(0.1);
    EXPECT_FLOAT_EQ(f.bpm, 999.0f);
    // 2.75 and -0.25 are both stored as 0.75: the phase never moved, so the
    // beat keeps running free, now at 999 bpm.
    EXPECT_NEAR(f.beat, 1.0 / 30.0 + 999.0 * 0.1 / 60.0, 1e-4);
}

TEST_F(FrameDriver, RefusedFramesChangeNothing) {
    EXPECT_FALSE(frame(0.0, 32, 0).frameIndex);  // texture 0 refused
    EXPECT_EQ(lastAnswer, ffgl::FF_FAIL);
    EXPECT_TRUE(effect.frames.empty());
    EXPECT_EQ(send(ffgl::FF_PROCESS_OPENGL, nullptr), ffgl::FF_FAIL);
    ffgl::ProcessOpenGLStruct noInputs{0, nullptr, 0};
    EXPECT_EQ(send(ffgl::FF_PROCESS_OPENGL, &noInputs), ffgl::FF_FAIL);

    // The first frame accepted still has index 0 and the first-frame step of 1/60 s, although 0.5
    // s went by: refused frames left no trace in the timing.
    const fx::FrameInfo& f = frame(0.5, 0);  // hardware width 0
    EXPECT_EQ(lastAnswer, ffgl::FF_SUCCESS);
    EXPECT_EQ(f.frameIndex, 0u);
    EXPECT_FLOAT_EQ(f.dt, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(f.maxU, 1.0f);

    const std::uint32_t vertexArray = effect.drawHelper.vertexArray;
    fxgl::glBindVertexArray(vertexArray);  // a name becomes an object once bound
    fxgl::glBindVertexArray(0);
    ASSERT_TRUE(offline_host::isGlObject(offline_host::GlKind::VertexArray, vertexArray));
    effect.deinitGL();
    EXPECT_FALSE(offline_host::isGlObject(offline_host::GlKind::VertexArray, vertexArray));
    frame(0.1);
    EXPECT_EQ(lastAnswer, ffgl::FF_FAIL);
    EXPECT_EQ(effect.frames.size(), 1u);
}

// A time sent by the host is answered with success but moves nothing; only a null pointer fails.
TEST_F(FrameDriver, TheClockDrivesTheFrameWhateverTimeTheHostSends) {
    const double seconds = 12.5;
    EXPECT_EQ(send(ffgl::FF_SET_TIME, &seconds), ffgl::FF_SUCCESS);
    EXPECT_EQ(send(ffgl::FF_SET_TIME, nullptr), ffgl::FF_FAIL);
    EXPECT_NEAR(frame(0.0).time, 1.0 / 60.0, 1e-9);
    const double later = 3600.0;
    EXPECT_EQ(send(ffgl::FF_SET_TIME, &later), ffgl::FF_SUCCESS);
    EXPECT_NEAR(frame(0.05).time, 1.0 / 60.0 + 0.05, 1e-9);
}

// Some hosts send the tempo from their audio thread while the render thread
// draws: every frame sees one of the tempos sent, never a torn one.
TEST_F(FrameDriver, BeatInfoMayArriveFromAnotherThread) {
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        // Calls send() directly, which leaves lastAnswer to the render thread. The two tempos
        // alternate with different phases; 120 is what frames see before the first message.
        for (int i = 0; !stop.load(); ++i) {
            const ffgl::SetBeatinfoStruct s{i % 2 ? 90.0f : 150.0f, i % 2 ? 0.25f : 0.75f};
            send(ffgl::FF_SET_BEATINFO, &s);
        }
    });
    for (int i = 0; i < 300; ++i) {
        const fx::FrameInfo& f = frame(0.01);
        ASSERT_EQ(lastAnswer, ffgl::FF_SUCCESS);
        EXPECT_TRUE(f.bpm == 120.0f || f.bpm == 90.0f || f.bpm == 150.0f) << f.bpm;
        EXPECT_TRUE(std::isfinite(f.beat));
    }
    // Must come before the join, as the loop ends on nothing else.
    stop = true;
    audio.join();
}

// With no viewport size the frame takes the input's 32 x 16, not the 64 texels of its hardware
// width.
TEST_F(FrameDriver, ZeroViewportRendersAtInputSize) {
    const ffgl::FFGLViewportStruct none{0, 0, 0, 0};
    ASSERT_EQ(send(ffgl::FF_RESIZE, &none), ffgl::FF_SUCCESS);
    const fx::FrameInfo& f = frame(0.0, 64);
    EXPECT_EQ(f.width, 32u);
    EXPECT_EQ(f.height, 16u);
    EXPECT_FLOAT_EQ(f.maxU, 0.5f);
}

TEST_F(FrameDriver, FixedStepComesFromTheEnvironmentOncePerProcess) {
    struct Case {
        const char* value;
        float dt;  // 0: measured
    } cases[] = {{"0.02", 0.02f}, {"0.5", 0.1f}, {"0", 0.0f}, {"fast", 0.0f}, {"-2", 0.0f}, {"-1", 0.0f}};
    // 0.5 is capped to 0.1 like a measured step; zero, negative values and text fall back to the
    // measured 0.03. The value is set before the forgetting, so the effect's read finds it. Only
    // the third frame is checked, because a first measured frame would have 1/60.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("QIVORA_FIXED_DT", c.value, 1);
        fx::forgetFixedFrameStep();
        TestEffect e;
        e.clock = fakeClock;
        ASSERT_TRUE(e.initGL({0, 0, 8, 8}));
        const fx::InputTexture tex{1, 8, 8, 8, 8};
        for (double step : {0.0, 0.03, 0.03}) {
            g_now += step;
            ASSERT_TRUE(e.processFrame(tex, 0));
        }
        EXPECT_NEAR(e.frames.back().dt, c.dt > 0 ? c.dt : 0.03f, 1e-6);
        setenv("QIVORA_FIXED_DT", "0.07", 1);  // read once: no effect now
        g_now += 0.03;
        ASSERT_TRUE(e.processFrame(tex, 0));
        EXPECT_NEAR(e.frames.back().dt, c.dt > 0 ? c.dt : 0.03f, 1e-6);
        e.deinitGL();
    }
}

// initGL cleans up after its own failed hook, so the later deinitGL must not run the deinit hook
// again.
TEST_F(FrameDriver, FailingInitHookRunsDeinitOnce) {
    TestEffect e;
    e.initResult = false;
    EXPECT_FALSE(e.initGL({0, 0, 8, 8}));
    EXPECT_EQ(e.deinits, 1);
    e.deinitGL();  // what the dispatch does next
    EXPECT_EQ(e.deinits, 1);
    EXPECT_FALSE(e.isGLReady());
}

}  // namespace
