/*
 * Builds an EGL context that has no window or surface and makes it current on the calling thread.
 * Both public creators go through createWith, which drops the earlier context, then finds a
 * display, a config and a context in that order, and stops at the first step that fails with the
 * reason in lastError. The handles are kept as they are gained, so destroy can clean up after a
 * half-finished attempt.
 */
#include "offline_host/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace offline_host {

GlContext::~GlContext() { destroy(); }

bool GlContext::create(int major, int minor) { return createWith(EGL_OPENGL_API, EGL_OPENGL_BIT, major, minor, true); }

bool GlContext::createEs3() { return createWith(EGL_OPENGL_ES_API, EGL_OPENGL_ES3_BIT, 3, 0, false); }

bool GlContext::createWith(unsigned api, int renderableBit, int major, int minor, bool core) {
    destroy();
    // This is an extension entry point, so its address is asked for at run time and may be null.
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
    // Stored only once initialised; after a later failure display is set but context is still
    // null, and makeCurrent then returns false.
    display = dpy;
    if (!eglBindAPI(api)) {
        lastError = "eglBindAPI failed";
        return false;
    }
    // Surfaceless configs offer no window surfaces: ask for pbuffer-capable ones.
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, renderableBit, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // The call can succeed with no match, so the count is checked as well.
    if (!eglChooseConfig(dpy, configAttribs, &config, 1, &count) || count < 1) {
        lastError = "no EGL config for the requested API";
        return false;
    }
    const EGLint coreAttribs[] = {
        EGL_CONTEXT_MAJOR_VERSION,           major,   EGL_CONTEXT_MINOR_VERSION, minor, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    const EGLint esAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, major, EGL_CONTEXT_MINOR_VERSION, minor, EGL_NONE};
    // Creates a context of whichever API was bound last on this thread, which is why eglBindAPI
    // comes first. The ES list has no profile mask, as profiles belong to desktop OpenGL.
    EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, core ? coreAttribs : esAttribs);
    // Later contexts of this thread are desktop OpenGL again.
    eglBindAPI(EGL_OPENGL_API);
    if (ctx == EGL_NO_CONTEXT) {
        lastError = "eglCreateContext for version " + std::to_string(major) + "." + std::to_string(minor) + " failed";
        return false;
    }
    context = ctx;
    return makeCurrent();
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
        // A context that is still current would only be marked for deletion, so it is released
        // first.
        releaseCurrent();
        if (context) eglDestroyContext(display, context);
        // The display stays initialised: terminating it unloads the driver,
        // whose few process-lifetime allocations would then show up as
        // leaks of an unknown module under LeakSanitizer.
    }
    display = nullptr;
    context = nullptr;
}

}  // namespace offline_host
