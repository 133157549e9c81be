/*
 * Brings up an OpenGL core context through EGL without a window or surface, and tears it down
 * again. create() goes from display to config to context and then makes it current; a step that
 * fails sets lastError and ends the sequence. As no surface is bound, callers must draw into
 * framebuffer objects of their own. The methods share display and context, where null means that
 * step was not reached.
 */
#include "tools/testhost/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdlib>

namespace testhost {

GlContext::~GlContext() { destroy(); }

bool GlContext::create(int major, int minor) {
    destroy();
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        lastError = "eglGetPlatformDisplayEXT is missing";
        return false;
    }
    EGLDisplay dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint vmaj = 0, vmin = 0;
    if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, &vmaj, &vmin)) {
        lastError = "no surfaceless EGL display (install libegl-mesa0 and libgl1-mesa-dri)";
        return false;
    }
    // Stored only once initialised, so destroy() does not terminate a display that never started.
    // A failure further down leaves it for destroy() or the next create() to release.
    display = dpy;
    if (!eglBindAPI(EGL_OPENGL_API)) {
        lastError = "eglBindAPI(EGL_OPENGL_API) failed";
        return false;
    }
    // Surfaceless configs offer no window surfaces: ask for pbuffer-capable ones.
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(dpy, configAttribs, &config, 1, &count) || count < 1) {
        lastError = "no EGL config with OpenGL rendering";
        return false;
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, major, EGL_CONTEXT_MINOR_VERSION, minor,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
    EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, contextAttribs);
    if (ctx == EGL_NO_CONTEXT) {
        lastError = "eglCreateContext for OpenGL " + std::to_string(major) + "." + std::to_string(minor) +
                    " core failed";
        return false;
    }
    context = ctx;
    return makeCurrent();
}

bool GlContext::createReportingVersion(const char* version) {
    const char* previous = std::getenv("MESA_GL_VERSION_OVERRIDE");
    // Copied because setenv may invalidate the text getenv returned. Afterwards previous only
    // tells whether the variable was set, so an empty value is restored as empty, not removed.
    const std::string saved = previous ? previous : "";
    // The environment belongs to the whole process, so other threads must not use it until the old
    // value is back.
    setenv("MESA_GL_VERSION_OVERRIDE", version, 1);
    const bool ok = create(3, 3);
    if (previous)
        setenv("MESA_GL_VERSION_OVERRIDE", saved.c_str(), 1);
    else
        unsetenv("MESA_GL_VERSION_OVERRIDE");
    return ok;
}

bool GlContext::makeCurrent() {
    if (!display || !context) return false;
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        lastError = "eglMakeCurrent failed";
        return false;
    }
    return true;
}

void GlContext::releaseCurrent() {
    if (display) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void GlContext::destroy() {
    if (display) {
        // EGL only marks a context for deletion while it is current, so it is released first.
        releaseCurrent();
        if (context) eglDestroyContext(display, context);
        eglTerminate(display);
    }
    display = nullptr;
    context = nullptr;
}

}  // namespace testhost
