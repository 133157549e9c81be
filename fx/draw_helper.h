// The per-instance drawing state: effects bind through it during a frame, and
// end() unbinds what the frame bound (every unit it used, its program, vertex
// array and buffer) and leaves unit 0 selected. Giving the host back its own
// state is HostGlState's job.
#pragma once

#include <cstdint>

#include "fx/gl_resources.h"

namespace fx {

class DrawHelper {
public:
    void begin(std::uint32_t hostFramebuffer);
    void bindTexture(int unit, std::uint32_t texture, std::uint32_t target);
    void bindTarget(const RenderTarget& target);
    void bindOutput(int width, int height);
    void drawFullscreen();
    void blendPremultiplied();
    void blendOff();
    void end();

    // The shared full-screen vertex array (an empty vertex array object).
    bool ensureVertexArray();
    void deleteVertexArray();

    std::uint32_t vertexArray = 0;
    std::uint32_t hostFramebuffer = 0;
    int highestUnit = -1;
    std::uint32_t arrayUnits = 0;
    bool blending = false;
};

}  // namespace fx
