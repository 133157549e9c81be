#include "fx/gl_loader.h"

#include <cstdint>

#include "fx/gl.h"
#include "fx/gl_platform.h"

namespace fxgl {
#define FXGL_DEFINE(name, ret, params) PFN_##name name = nullptr;
FXGL_CORE11_FUNCTIONS(FXGL_DEFINE)
FXGL_LOADED_FUNCTIONS(FXGL_DEFINE)
#undef FXGL_DEFINE
}  // namespace fxgl

namespace fx {

namespace {
// -1 before the first load, 0 after a complete one, 1 after a failed one.
int g_loaderState = -1;
}  // namespace

bool isMissingProcAnswer(const void* answer) {
    const auto v = reinterpret_cast<std::intptr_t>(answer);
    return v == 0 || v == 1 || v == 2 || v == 3 || v == -1;
}

void* chooseProc(void* contextAnswer, const char* name, void* (*fallback)(const char*)) {
    if (!isMissingProcAnswer(contextAnswer)) return contextAnswer;
    return fallback ? fallback(name) : nullptr;
}

void* getGLProc(const char* name) {
    return chooseProc(platform::contextProcAddress(name), name, platform::systemLibraryProc);
}

void forgetGLFunctions() { g_loaderState = -1; }

int loadGLFunctions() {
    if (g_loaderState == 0) return 0;
    int missing = 0;
#define FXGL_RESOLVE(name, ret, params)                                \
    fxgl::name = reinterpret_cast<fxgl::PFN_##name>(getGLProc(#name)); \
    missing += fxgl::name == nullptr;
    FXGL_CORE11_FUNCTIONS(FXGL_RESOLVE)
    FXGL_LOADED_FUNCTIONS(FXGL_RESOLVE)
#undef FXGL_RESOLVE
    // With glvnd both GetProcAddress calls answer non-null even for names no
    // driver has, so a present pointer proves little: also insist that the
    // current context really is 4.1 or later.
    if (missing == 0) {
        fxgl::GLint major = 0, minor = 0;
        fxgl::glGetIntegerv(fxgl::GL_MAJOR_VERSION, &major);
        fxgl::glGetIntegerv(fxgl::GL_MINOR_VERSION, &minor);
        if (major < 4 || (major == 4 && minor < 1)) missing = 1;
    }
    g_loaderState = missing ? 1 : 0;
    return g_loaderState;
}

}  // namespace fx
