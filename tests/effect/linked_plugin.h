// The test host talking to the plug-in linked into the test program, through
// plugMain like any host, with a way to the effect object behind an instance:
// tests hand it faces and a clock they step themselves.
#pragma once

#include <gtest/gtest.h>

#include "effect/moravelle.h"
#include "host/ffgl.h"
#include "tools/testhost/ffgl_host.h"
#include "tools/testhost/gl_context.h"

extern "C" ffgl::FFMixed FF_CALL plugMain(ffgl::FFUInt32 code, ffgl::FFMixed input, ffgl::FFInstanceID instance);
extern "C" void FF_CALL SetLogCallback(FFGLLogFunction log);

// A clock that moves only when told to, shared by every instance of a test.
struct SteppedClock {
    static double now;
    static double read() { return now; }
};

inline Moravelle& effectOf(void* instance) { return *dynamic_cast<Moravelle*>(static_cast<CFFGLPlugin*>(instance)); }

class LinkedPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(context.create()) << context.error();
        host.attach(plugMain, SetLogCallback);
    }
    void TearDown() override { host.unload(); }

    // An instance on the stepped clock; null when it failed.
    void* instantiate(int width, int height) {
        void* instance = host.instantiate(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
        if (instance) effectOf(instance).clock = SteppedClock::read;
        return instance;
    }

    testhost::GlContext context;
    testhost::PluginHost host;
};
