// Loads the built plug-in into a fresh host for each test.
#pragma once

#include <gtest/gtest.h>

#include "tools/testhost/ffgl_host.h"
#include "tools/testhost/gl_context.h"

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.load(testhost::defaultPluginPath())) << host.error(); }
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
