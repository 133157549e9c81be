// A headless OpenGL 4.1 core context: Mesa's llvmpipe through EGL's
// surfaceless platform, so tests and tools draw for real without a display.
#pragma once

#include <string>

namespace offline_host {

class GlContext {
public:
    GlContext() = default;
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // Creates the context and makes it current on the calling thread.
    bool create(int major = 4, int minor = 1);
    // An OpenGL ES 3 context: what a plug-in that needs desktop OpenGL 4.1
    // must refuse (Mesa hands out its newest desktop version for any request,
    // so an old desktop context cannot be had here).
    bool createEs3();
    bool makeCurrent();
    void releaseCurrent();
    void destroy();
    const std::string& error() const { return lastError; }

private:
    bool createWith(unsigned api, int renderableBit, int major, int minor, bool core);
    void* display = nullptr;
    void* context = nullptr;
    std::string lastError;
};

}  // namespace offline_host
