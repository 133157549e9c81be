// The test host talking to the plug-in linked into the test program, through
// plugMain like any host, in a fresh OpenGL context for each test.
#pragma once

#include <gtest/gtest.h>

#include "tests/effect/linked_plugin.h"
#include "tools/testhost/ffgl_host.h"
#include "tools/testhost/gl_context.h"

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
