// Loads the built plug-in into a fresh host for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "tools/testhost/ffgl_host.h"
#include "tools/testhost/gl_context.h"

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.load(testhost::defaultPluginPath())) << host.error();
        // The suites run once more as a host that enters every frame with a GL
        // error of its own pending (see cmake/Tests.cmake).
        host.leaveGlErrorPending = std::getenv("QM_HOST_GL_ERROR") != nullptr;
    }
    // What glGetError answers after a frame in which the plug-in made no error.
    int errorAfterFrame() const { return host.leaveGlErrorPending ? 0x0500 /* GL_INVALID_ENUM */ : 0; }
    testhost::PluginHost host;
};

// The same with a current OpenGL 4.1 core context, for instances.
class PluginGlTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        ASSERT_TRUE(context.create()) << context.error();
    }
    testhost::GlContext context;
};
