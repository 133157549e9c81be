/*
 * Creates the context before loading functions, which need one, then destroys it.
 */
#include "tests/gl_test_support.h"

#include "fx/gl_loader.h"

void GlTest::SetUp() {
    ASSERT_TRUE(context.create()) << context.error();
    ASSERT_EQ(fx::loadGLFunctions(), 0);
}

void GlTest::TearDown() { context.destroy(); }
