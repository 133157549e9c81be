/*
 * Answers function-name lookups and the current-context query through the platform's own
 * window-system library, with one set of the three functions compiled per platform. Libraries are
 * opened on first use under std::call_once and their handles are kept, so addresses handed out
 * stay valid. The lookup is split in two because neither source has every function on every
 * platform: getGLProc asks contextProcAddress first and turns to systemLibraryProc when that
 * answer counts as missing.
 */
#include "fx/gl_platform.h"

#include <mutex>

#if defined(_WIN32)
#include <windows.h>

namespace fx::platform {

// wglGetProcAddress answers null without a current context, and also for the OpenGL 1.1 functions,
// which is why getGLProc needs the exports of opengl32.dll as well.
void* contextProcAddress(const char* name) { return reinterpret_cast<void*>(wglGetProcAddress(name)); }

void* currentContext() { return reinterpret_cast<void*>(wglGetCurrentContext()); }

void* systemLibraryProc(const char* name) {
    static std::once_flag once;
    static HMODULE module = nullptr;
    // The attempt is made once per process: after a failed load module stays null and every lookup
    // here answers null.
    std::call_once(once, [] { module = LoadLibraryA("opengl32.dll"); });
    return module ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
}

}  // namespace fx::platform

#elif defined(__APPLE__)
#include <dlfcn.h>

namespace fx::platform {

namespace {
void* framework() {
    static std::once_flag once;
    static void* handle = nullptr;
    std::call_once(
        once, [] { handle = dlopen("/System/Library/Frameworks/OpenGL.framework/OpenGL", RTLD_LAZY | RTLD_LOCAL); });
    return handle;
}
}  // namespace

// Core-profile functions are plain exports of the framework on macOS.
void* contextProcAddress(const char* name) { return nullptr; }
void* currentContext() {
    void* h = framework();
    auto current = h ? reinterpret_cast<void* (*)()>(dlsym(h, "CGLGetCurrentContext")) : nullptr;
    return current ? current() : nullptr;
}
void* systemLibraryProc(const char* name) {
    void* h = framework();
    return h ? dlsym(h, name) : nullptr;
}

}  // namespace fx::platform

#else
#include <dlfcn.h>

namespace fx::platform {

namespace {

// Libraries are opened by name at run time so that the plug-in links no GL
// library and works whether the host made its context with EGL or GLX.
struct Libraries {
    void* egl = nullptr;
    void* glx = nullptr;
    void* opengl = nullptr;
    void* (*eglGetCurrentContext)() = nullptr;
    void* (*eglGetProcAddress)(const char*) = nullptr;
    void* (*glXGetCurrentContext)() = nullptr;
    void* (*glXGetProcAddressARB)(const unsigned char*) = nullptr;
};

// A missing library or symbol leaves fn null, so callers test each pointer before calling through
// it.
template <typename Fn>
void bind(void* lib, const char* name, Fn& fn) {
    fn = lib ? reinterpret_cast<Fn>(dlsym(lib, name)) : nullptr;
}

const Libraries& libraries() {
    static std::once_flag once;
    static Libraries libs;
    std::call_once(once, [] {
        libs.egl = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_LOCAL);
        libs.glx = dlopen("libGLX.so.0", RTLD_LAZY | RTLD_LOCAL);
        // Where there is no separate GLX library, libGL.so.1 exports the GLX functions itself.
        if (!libs.glx) libs.glx = dlopen("libGL.so.1", RTLD_LAZY | RTLD_LOCAL);
        libs.opengl = dlopen("libOpenGL.so.0", RTLD_LAZY | RTLD_LOCAL);
        if (!libs.opengl) libs.opengl = dlopen("libGL.so.1", RTLD_LAZY | RTLD_LOCAL);
        bind(libs.egl, "eglGetCurrentContext", libs.eglGetCurrentContext);
        bind(libs.egl, "eglGetProcAddress", libs.eglGetProcAddress);
        bind(libs.glx, "glXGetCurrentContext", libs.glXGetCurrentContext);
        bind(libs.glx, "glXGetProcAddressARB", libs.glXGetProcAddressARB);
    });
    return libs;
}

}  // namespace

void* contextProcAddress(const char* name) {
    const Libraries& l = libraries();
    // Both libraries may be installed, so the one with a current context decides. Under a GLX host
    // eglGetCurrentContext answers null and the next test is reached; with neither context the
    // null answer sends chooseProc to its fallback.
    if (l.eglGetCurrentContext && l.eglGetProcAddress && l.eglGetCurrentContext()) return l.eglGetProcAddress(name);
    if (l.glXGetCurrentContext && l.glXGetProcAddressARB && l.glXGetCurrentContext())
        return l.glXGetProcAddressARB(reinterpret_cast<const unsigned char*>(name));
    return nullptr;
}

void* currentContext() {
    const Libraries& l = libraries();
    void* context = l.eglGetCurrentContext ? l.eglGetCurrentContext() : nullptr;
    if (!context && l.glXGetCurrentContext) context = l.glXGetCurrentContext();
    return context;
}

void* systemLibraryProc(const char* name) {
    const Libraries& l = libraries();
    return l.opengl ? dlsym(l.opengl, name) : nullptr;
}

}  // namespace fx::platform
#endif
