// A real OpenGL 4.1 core context for unit tests that call framework classes
// directly, with the plug-in's own loader run in it.
#pragma once

#include <gtest/gtest.h>

#include "offline_host/gl_context.h"

class GlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    offline_host::GlContext context;
};
