#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fx/gl.h"
#include "fx/gl_loader.h"
#include "offline_host/gl_context.h"

namespace {

std::string g_fallbackAsked;
int g_fallbackTarget = 0;
void* fallback(const char* name) {
    g_fallbackAsked = name;
    return &g_fallbackTarget;
}

TEST(GlLoader, DriverAnswersForMissingFunctionsFallBackToTheSystemLibrary) {
    int realFunction = 0;
    struct Case {
        std::intptr_t answer;
        bool fallsBack;
    } cases[] = {{0, true},
                 {1, true},
                 {2, true},
                 {3, true},
                 {-1, true},
                 {4, false},
                 {reinterpret_cast<std::intptr_t>(&realFunction), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        g_fallbackAsked.clear();
        void* got = fx::chooseProc(reinterpret_cast<void*>(c.answer), "glActiveTexture", fallback);
        if (c.fallsBack) {
            EXPECT_EQ(got, &g_fallbackTarget);
            EXPECT_EQ(g_fallbackAsked, "glActiveTexture");
        } else {
            EXPECT_EQ(got, reinterpret_cast<void*>(c.answer));
            EXPECT_TRUE(g_fallbackAsked.empty());
        }
    }
    EXPECT_EQ(fx::chooseProc(reinterpret_cast<void*>(1), "x", nullptr), nullptr);
}

TEST(GlLoader, RefusesAContextWithoutOpenGL41ThenLoadsInA41Context) {
    // Other suites of this process may have loaded already.
    fx::forgetGLFunctions();
    offline_host::GlContext old;
    ASSERT_TRUE(old.createEs3()) << old.error();
    EXPECT_NE(fx::loadGLFunctions(), 0);
    old.destroy();

    offline_host::GlContext ok;
    ASSERT_TRUE(ok.create(4, 1)) << ok.error();
    ASSERT_EQ(fx::loadGLFunctions(), 0);  // a failed load may be retried directly
    EXPECT_NE(fxgl::glFenceSync, nullptr);
    EXPECT_NE(fxgl::glBindTexture, nullptr);
    fxgl::GLint major = 0;
    fxgl::glGetIntegerv(fxgl::GL_MAJOR_VERSION, &major);
    EXPECT_GE(major, 4);

    // After a complete load nothing is resolved again: the table survives
    // even without a current context.
    ok.releaseCurrent();
    auto before = fxgl::glActiveTexture;
    EXPECT_EQ(fx::loadGLFunctions(), 0);
    EXPECT_EQ(fxgl::glActiveTexture, before);
}

TEST(GlLoader, WithoutAContextTheSystemLibraryAnswers) {
    // Without a current context the context lookup must not be trusted: the
    // address then comes from the system library or is null.
    void* p = fx::getGLProc("glBindTexture");
    EXPECT_FALSE(fx::isMissingProcAnswer(p));
}

}  // namespace
