// The plug-in in a host that made its context with GLX instead of EGL: an
// X display (Xvfb in CI), a GLX 4.1 core context, frames through plugMain,
// and the output compared with the input.
//
//   xvfb-run qm_glx_smoke [plugin path]
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "offline_host/ffgl_host.h"
#include "offline_host/host_gl.h"

namespace {
int fail(const char* what) {
    std::fprintf(stderr, "glx_smoke: %s\n", what);
    return 1;
}
}  // namespace

int main(int argc, char** argv) {
    Display* x = XOpenDisplay(nullptr);
    if (!x) return fail("no X display (run under xvfb-run)");
    // A pbuffer is drawn off screen, so no window has to be created or mapped.
    const int fbAttribs[] = {GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(x, DefaultScreen(x), fbAttribs, &count);
    if (!configs || count < 1) return fail("no GLX framebuffer config");
    // Extension entry points are looked up at run time, since the GL library need not export them
    // for linking.
    auto createContext = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    if (!createContext) return fail("no glXCreateContextAttribsARB");
    const int ctxAttribs[] = {
        GLX_CONTEXT_MAJOR_VERSION_ARB,    4,   GLX_CONTEXT_MINOR_VERSION_ARB, 1, GLX_CONTEXT_PROFILE_MASK_ARB,
        GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
    GLXContext context = createContext(x, configs[0], nullptr, True, ctxAttribs);
    const int pbAttribs[] = {GLX_PBUFFER_WIDTH, 16, GLX_PBUFFER_HEIGHT, 16, None};
    // Made from the same config as the context, which keeps the two compatible when they are made
    // current together.
    GLXPbuffer pbuffer = glXCreatePbuffer(x, configs[0], pbAttribs);
    XFree(configs);
    if (!context || !glXMakeContextCurrent(x, pbuffer, pbuffer, context)) return fail("no GLX 4.1 core context");

    offline_host::PluginHost host;
    if (!host.load(argc > 1 ? argv[1] : offline_host::defaultPluginPath())) return fail(host.error().c_str());
    const int w = 33, h = 17;
    void* inst = host.instantiate(w, h);
    if (!inst) return fail("instantiation failed in a GLX context");
    // The comparison below needs frames without shapes, and this parameter can also place them
    // where no face was found.
    host.setFloat(inst, 22, 0.0f);  // "When No Face": Hide
    std::vector<std::uint8_t> in(static_cast<size_t>(w * h * 4));
    // Alpha is always 255; the other bytes step by 13 and wrap at 256, so byte 20 holds 260 - 256
    // = 4. Neighbouring pixels therefore differ, and a shifted or flipped picture would not
    // compare equal.
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : i * 13);
    offline_host::HostTexture input = offline_host::makeTexture(w, h, in.data());
    offline_host::HostTexture output = offline_host::makeTarget(w, h);
    for (int i = 0; i < 3; ++i)
        if (!host.processFrame(inst, input.texture, w, h, output.framebuffer)) return fail("a frame failed");
    // The match must be exact to the byte. It is taken while the framebuffer still exists, and the
    // verdict waits until everything is released.
    const bool same = offline_host::readPixels(output.framebuffer, w, h) == in;
    // The instance and the textures belong to the GL context, so they go while it is still
    // current; the plug-in is unloaded only after its instance has ended.
    host.deinstantiate(inst);
    offline_host::destroy(input);
    offline_host::destroy(output);
    host.unload();
    // The context is released before it and its pbuffer are destroyed, and the display closes last
    // because each of these calls needs it.
    glXMakeContextCurrent(x, None, None, nullptr);
    glXDestroyPbuffer(x, pbuffer);
    glXDestroyContext(x, context);
    XCloseDisplay(x);
    if (!same) return fail("the output differs from the input");
    std::printf("glx_smoke: 3 frames in a GLX 4.1 core context, output equals input\n");
    return 0;
}
