// The host's OpenGL state around everything the plug-in does in its context.
// A host may leave any state changed between its own draws (scissor, depth,
// stencil, culling, a colour mask, a pixel-unpack buffer, a row length...);
// each would clip, hide or garble our passes. On entry this keeps the host's
// value of every state our passes depend on and sets the value they assume;
// on exit it puts the host's values back. Texture bindings are DrawHelper's:
// it alone knows which units a frame used, and leaves them empty.
//
// Errors the host left pending are never read here: reading one clears it.
#pragma once

namespace fx {

class HostGlState {
public:
    HostGlState();
    ~HostGlState();
    HostGlState(const HostGlState&) = delete;
    HostGlState& operator=(const HostGlState&) = delete;

private:
    static constexpr int kSwitchCount = 8;
    static constexpr int kPixelStoreCount = 10;
    bool switches[kSwitchCount] = {};
    unsigned char colourMask[4] = {1, 1, 1, 1};
    int viewport[4] = {};
    int blendEquationRgb = 0, blendEquationAlpha = 0;
    int blendSrcRgb = 0, blendDstRgb = 0, blendSrcAlpha = 0, blendDstAlpha = 0;
    int activeUnit = 0, program = 0, vertexArray = 0, arrayBuffer = 0;
    int drawFramebuffer = 0, readFramebuffer = 0;
    int packBuffer = 0, unpackBuffer = 0;
    int pixelStore[kPixelStoreCount] = {};
};

}  // namespace fx
