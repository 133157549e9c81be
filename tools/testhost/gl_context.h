// A headless OpenGL 4.1 core context: Mesa's llvmpipe through EGL's
// surfaceless platform, so tests and tools draw for real without a display.
#pragma once

#include <string>

namespace testhost {

class GlContext {
public:
    GlContext() = default;
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // Creates the context and makes it current on the calling thread.
    bool create(int major = 4, int minor = 1);
    // A context whose driver reports the given version ("3.3"), the way an
    // old driver would: Mesa otherwise hands out its newest for any request.
    bool createReportingVersion(const char* version);
    bool makeCurrent();
    void releaseCurrent();
    void destroy();
    const std::string& error() const { return lastError; }

private:
    void* display = nullptr;
    void* context = nullptr;
    std::string lastError;
};

}  // namespace testhost
