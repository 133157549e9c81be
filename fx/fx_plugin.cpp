/*
 * Carries an effect through its OpenGL life and turns each accepted input picture into one render
 * hook call. initGL must succeed before processFrame draws, and deinitGL ends that state. In each
 * frame the clock or a fixed step yields dt, which advances time and the free-running beat. Tempo
 * and bar phase come through atomics that setBeatInfo fills.
 */
#include "fx/fx_plugin.h"

#include <cmath>

#include "fx/frame_clock.h"
#include "fx/host_gl_state.h"

namespace fx {

FxPlugin::FxPlugin(const EffectIdentity& identity) : clock(steadySeconds), ident(identity) {}

bool FxPlugin::initGL(const Viewport& viewport) {
    // The init hook draws too (its warm-up).
    const HostGlState hostState;
    if (!drawHelper.ensureVertexArray()) return false;
    if (initHook()) {
        glReady = true;
        effectReady = true;
        view = viewport;
        return true;
    }
    deinitHook();
    drawHelper.deleteVertexArray();
    return false;
}

void FxPlugin::deinitGL() {
    // A failed initGL has already run the hook's cleanup, so the flag prevents a second run.
    if (effectReady) deinitHook();
    effectReady = false;
    drawHelper.deleteVertexArray();
    glReady = false;
}

void FxPlugin::setBeatInfo(float newBpm, float phase) {
    if (std::isfinite(newBpm) && newBpm > 1.0f && newBpm < 1000.0f) bpm.store(newBpm, std::memory_order_relaxed);
    // Keeps only the fraction: 2.25 becomes 0.25 and -0.25 becomes 0.75.
    if (std::isfinite(phase)) barPhase.store(phase - std::floor(phase), std::memory_order_relaxed);
}

bool FxPlugin::processFrame(const InputTexture& input, std::uint32_t framebuffer) {
    if (!glReady || input.handle == 0 || input.width == 0 || input.height == 0) return false;

    const double now = clock();
    const double fixedStep = fixedFrameStep();
    double dt;
    if (fixedStep > 0.0) {
        // Still recorded, so a later return to measured time does not see one large gap.
        lastClock = now;
        dt = fixedStep < 0.1 ? fixedStep : 0.1;
    } else if (lastClock < 0.0) {
        dt = 1.0 / 60.0;
        lastClock = now;
    } else {
        const double d = now - lastClock;
        lastClock = now;
        // A backward clock counts as one sixtieth of a second, and a two-second stall advances by
        // only 0.1.
        dt = d < 0.0 ? 1.0 / 60.0 : (d < 0.1 ? d : 0.1);
    }
    time += dt;

    FrameInfo info{};
    info.time = time;
    info.dt = static_cast<float>(dt);
    info.inputTexture = input.handle;
    info.maxU = input.hardwareWidth ? static_cast<float>(input.width) / static_cast<float>(input.hardwareWidth) : 1.0f;
    info.maxV =
        input.hardwareHeight ? static_cast<float>(input.height) / static_cast<float>(input.hardwareHeight) : 1.0f;
    info.inputWidth = input.width;
    info.inputHeight = input.height;
    info.width = view.width ? view.width : input.width;
    info.height = view.height ? view.height : input.height;
    const float tempo = bpm.load(std::memory_order_relaxed);
    info.bpm = tempo;
    info.frameIndex = frameCounter++;

    // Beat position: free-running at bpm until the host's bar phase moves,
    // then 4 x (bars + phase) for the rest of the instance's life.
    const float p = barPhase.load(std::memory_order_relaxed), q = lastBarPhase;
    double b;
    if ((p != q || std::isnan(p) || std::isnan(q)) && q >= 0.0f) {
        // A fall of over half a bar is a wrap: from 0.95 to 0.05 with bars at 0 gives beat 4.2. A
        // fall from 0.5 to 0.4 adds no bar.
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
    // The first frame has no predecessor, so both flags keep their zeroed false.
    if (lastBeat >= 0.0) {
        info.newBeat = std::floor(b) != std::floor(lastBeat);
        info.newBar = std::floor(b / 4.0) != std::floor(lastBeat / 4.0);
    }
    lastBarPhase = p;
    lastBeat = b;

    const HostGlState hostState;
    drawHelper.begin(framebuffer);
    renderHook(info);
    drawHelper.end();
    return true;
}

}  // namespace fx
