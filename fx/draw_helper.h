// The per-instance drawing state: effects bind through it during a frame, and
// end() hands the host back OpenGL's defaults on every unit the frame used.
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
