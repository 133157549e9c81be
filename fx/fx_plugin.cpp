#include "fx/fx_plugin.h"

#include <cmath>

#include "fx/frame_clock.h"
#include "fx/host_gl_state.h"

using ffgl::FF_FAIL;
using ffgl::FF_SUCCESS;

namespace fx {

FxPlugin::FxPlugin(const EffectIdentity& identity) : CFFGLPlugin(false), clock(steadySeconds), ident(identity) {
    minInputs = 1;
    maxInputs = 1;
    timeSupported = true;
}

ffgl::FFUInt32 FxPlugin::initGL(const ffgl::FFGLViewportStruct& viewport) {
    // The init hook draws too (its warm-up).
    const HostGlState hostState;
    if (!drawHelper.ensureVertexArray()) return FF_FAIL;
    if (initHook()) {
        glReady = true;
        effectReady = true;
        currentViewport = viewport;
        return FF_SUCCESS;
    }
    deinitHook();
    drawHelper.deleteVertexArray();
    return FF_FAIL;
}

ffgl::FFUInt32 FxPlugin::deinitGL() {
    if (effectReady) deinitHook();
    effectReady = false;
    drawHelper.deleteVertexArray();
    glReady = false;
    return FF_SUCCESS;
}

void FxPlugin::setBeatInfo(float newBpm, float phase) {
    if (std::isfinite(newBpm) && newBpm > 1.0f && newBpm < 1000.0f) bpm.store(newBpm, std::memory_order_relaxed);
    if (std::isfinite(phase)) barPhase.store(phase - std::floor(phase), std::memory_order_relaxed);
}

ffgl::FFUInt32 FxPlugin::processFrame(const ffgl::ProcessOpenGLStruct* frame) {
    if (!glReady || !frame || frame->numInputTextures < 1 || !frame->inputTextures || !frame->inputTextures[0])
        return FF_FAIL;
    const ffgl::FFGLTextureStruct& input = *frame->inputTextures[0];
    if (input.Handle == 0 || input.Width == 0 || input.Height == 0) return FF_FAIL;

    const double now = clock();
    const double fixedStep = fixedFrameStep();
    double dt;
    if (fixedStep > 0.0) {
        lastClock = now;
        dt = fixedStep < 0.1 ? fixedStep : 0.1;
    } else if (lastClock < 0.0) {
        dt = 1.0 / 60.0;
        lastClock = now;
    } else {
        const double d = now - lastClock;
        lastClock = now;
        dt = d < 0.0 ? 1.0 / 60.0 : (d < 0.1 ? d : 0.1);
    }
    time += dt;

    FrameInfo info{};
    info.time = time;
    info.dt = static_cast<float>(dt);
    info.inputTexture = input.Handle;
    info.maxU = input.HardwareWidth ? static_cast<float>(input.Width) / static_cast<float>(input.HardwareWidth) : 1.0f;
    info.maxV =
        input.HardwareHeight ? static_cast<float>(input.Height) / static_cast<float>(input.HardwareHeight) : 1.0f;
    info.inputWidth = input.Width;
    info.inputHeight = input.Height;
    info.width = currentViewport.width ? currentViewport.width : input.Width;
    info.height = currentViewport.height ? currentViewport.height : input.Height;
    const float tempo = bpm.load(std::memory_order_relaxed);
    info.bpm = tempo;
    info.frameIndex = frameCounter++;

    // Beat position: free-running at bpm until the host's bar phase moves,
    // then 4 x (bars + phase) for the rest of the instance's life.
    const float p = barPhase.load(std::memory_order_relaxed), q = lastBarPhase;
    double b;
    if ((p != q || std::isnan(p) || std::isnan(q)) && q >= 0.0f) {
        if (q > p + 0.5f) bars += 1.0;
        hostBeats = true;
        b = 4.0 * bars + 4.0 * p;
    } else if (hostBeats) {
        b = 4.0 * bars + 4.0 * p;
    } else {
        freeBeats += tempo * dt / 60.0;
        b = freeBeats;
    }
    info.barPhase = static_cast<float>(b / 4.0 - std::floor(b / 4.0));
    info.beat = b;
    if (lastBeat >= 0.0) {
        info.newBeat = std::floor(b) != std::floor(lastBeat);
        info.newBar = std::floor(b / 4.0) != std::floor(lastBeat / 4.0);
    }
    lastBarPhase = p;
    lastBeat = b;

    const HostGlState hostState;
    drawHelper.begin(frame->HostFBO);
    renderHook(info);
    drawHelper.end();
    return FF_SUCCESS;
}

}  // namespace fx
