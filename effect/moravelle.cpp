#include "effect/moravelle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "effect/palette.h"
#include "effect/ring_layout.h"
#include "fx/gl.h"
#include "fx/gl_resources.h"
#include "qm_version.h"

using namespace fxgl;

namespace {

const fx::EffectIdentity kIdentity{"Qivora Moravelle", "qivora-moravelle", QM_VERSION_TEXT};

const char* const kCopyFragment =
    "#version 410 core\n"
    "in vec2 vUV;\n"
    "out vec4 fragColor;\n"
    "uniform sampler2D uIn;\n"
    "uniform vec2 uMaxUV;\n"
    "void main() { fragColor = texture(uIn, vUV * uMaxUV); }\n";

std::vector<const char*> paletteNames() {
    std::vector<const char*> names;
    for (const auto& row : moravelle::kPalette) names.push_back(row.name);
    return names;
}

}  // namespace

Moravelle::Moravelle() : FxPlugin(kIdentity) {
    pShape = addOption("Shape",
                       {"Hearts", "Stars", "Sparkles", "Flowers", "Bubbles", "Music Notes", "Butterflies", "Love Mix",
                        "Party Mix", "Custom Image"},
                       0, "Look");
    pImageFile = addFile("Image File", {"png", "jpg", "jpeg", "gif", "bmp", "tga"}, "Look");
    pImageColors = addOption("Image Colors", {"Original", "Tint With Colors", "Solid Color"}, 0, "Look");
    pColors = addOption("Colors", paletteNames(), 0, "Look");
    pCustomColor = addColor("Custom Color", 1.0f, 0.3f, 0.78f, "Look");
    pGlow = addFloat("Glow", 0.7f, 0.0f, 1.5f, "Look");
    pPuffy = addFloat("Puffy 3D", 0.8f, 0.0f, 1.0f, "Look");
    pOpacity = addFloat("Opacity", 1.0f, 0.0f, 1.0f, "Look");

    pLayout = addOption("Layout", {"Halo Ring", "Crown", "Orbit", "Float Up", "Beat Burst"}, 0, "Motion");
    pCount = addFloat("Count", 9.0f, 3.0f, 24.0f, "Motion");
    pSize = addFloat("Size", 1.0f, 0.3f, 2.5f, "Motion");
    pRingSize = addFloat("Ring Size", 1.0f, 0.5f, 2.0f, "Motion");
    pHeight = addFloat("Height", 0.0f, -1.0f, 1.0f, "Motion");
    pTilt = addFloat("Tilt", 0.3f, 0.0f, 1.0f, "Motion");
    pSpinSpeed = addFloat("Spin Speed", 0.35f, -2.0f, 2.0f, "Motion");
    pBob = addFloat("Bob", 0.4f, 0.0f, 1.0f, "Motion");
    pWobble = addFloat("Wobble", 0.5f, 0.0f, 1.0f, "Motion");
    pBeatPulse = addFloat("Beat Pulse", 0.3f, 0.0f, 1.0f, "Motion");
    pExtraSparkles = addFloat("Extra Sparkles", 0.5f, 0.0f, 1.0f, "Motion");
    pHideBehindHead = addFloat("Hide Behind Head", 1.0f, 0.0f, 1.0f, "Motion");

    pWhenNoFace = addOption("When No Face", {"Hide", "Manual Position", "Keep Last Position"}, 2, "Detection");
    pManualX = addFloat("Manual X", 0.5f, 0.0f, 1.0f, "Detection");
    pManualY = addFloat("Manual Y", 0.55f, 0.0f, 1.0f, "Detection");
    pManualSize = addFloat("Manual Size", 0.3f, 0.05f, 1.0f, "Detection");
    pDetectionSize = addOption("Detection Size", {"Fast", "Balanced", "Accurate"}, 1, "Detection");
    pMinConfidence = addFloat("Min Confidence", 0.55f, 0.3f, 0.95f, "Detection");
    pSmoothing = addFloat("Smoothing", 0.6f, 0.0f, 1.0f, "Detection");
    pMaxFaces = addFloat("Max Faces", 4.0f, 1.0f, 8.0f, "Detection");

    pMix = addFloat("Mix", 1.0f, 0.0f, 1.0f, "Output");
    finishParams();

    // Storage for a busy frame, so that steady frames allocate nothing.
    faces.reserve(16);
}

Moravelle::~Moravelle() = default;

bool Moravelle::initHook() {
    if (!copyProgram.build(kCopyFragment, "mv_copy")) return false;
    if (!shapes.init()) return false;
    warmUp();
    return tracker.init();
}

void Moravelle::deinitHook() {
    tracker.shutdown();
    copyProgram.release();
    shapes.release();
    // The texture goes with the context; the next frame after a new init loads again.
    userPicture.release();
}

void Moravelle::warmUp() {
    fx::RenderTarget target, input;
    if (target.create(1, 1, GL_RGBA8, GL_LINEAR, GL_CLAMP_TO_EDGE) &&
        input.create(1, 1, GL_RGBA8, GL_LINEAR, GL_CLAMP_TO_EDGE)) {
        fx::FrameInfo frame{};
        frame.width = frame.height = 1;
        frame.inputTexture = input.texture.name;
        frame.maxU = frame.maxV = 1.0f;
        drawHelper.begin(target.framebuffer);
        copyPass(frame);
        drawHelper.end();
        shapes.warmUp(drawHelper, target.framebuffer);
    }
    target.release();
    input.release();
}

void Moravelle::updatePicture(float dt) {
    const auto param = static_cast<std::size_t>(pImageFile);
    userPicture.update(dt, texts[param], textVersions[param]);
    if (userPicture.takeLabelChange()) setDisplayName(pImageFile, userPicture.label());
}

void Moravelle::copyPass(const fx::FrameInfo& frame) {
    for (int unit = 0; unit <= 3; ++unit) drawHelper.bindTexture(unit, 0, GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    drawHelper.bindOutput(static_cast<int>(frame.width), static_cast<int>(frame.height));
    copyProgram.use();
    drawHelper.bindTexture(0, frame.inputTexture, GL_TEXTURE_2D);
    const int in = copyProgram.uniformLocation("uIn");
    if (in >= 0) glUniform1i(in, 0);
    const int maxUV = copyProgram.uniformLocation("uMaxUV");
    if (maxUV >= 0) glUniform2f(maxUV, frame.maxU, frame.maxV);
    drawHelper.drawFullscreen();
    for (int unit = 0; unit <= 3; ++unit) drawHelper.bindTexture(unit, 0, GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
}

fx::FaceTrackerSettings Moravelle::trackerSettings() const {
    fx::FaceTrackerSettings s;
    const int size = option(pDetectionSize);
    s.detectSize = size <= 0 ? 320 : (size == 1 ? 480 : 640);
    s.minConfidence = value(pMinConfidence);
    s.smoothing = value(pSmoothing);
    s.maxFaces = static_cast<std::int32_t>(std::clamp(std::lround(value(pMaxFaces)), 1L, 8L));
    return s;
}

// QIVORA_FACE_DEBUG, looked up every frame so that it can be switched while
// the host runs: one line every 30 frames.
void Moravelle::logFaces(const fx::FrameInfo& frame, int faceCount) const {
    if (!std::getenv("QIVORA_FACE_DEBUG") || frame.frameIndex % 30 != 0) return;
    std::fprintf(stderr, "[moravelle] frame %ld faces %d det %d (%.1f ms)\n", static_cast<long>(frame.frameIndex),
                 faceCount, tracker.detectCount(), static_cast<double>(tracker.lastDetectMs()));
}

void Moravelle::injectFaces(const fx::FaceTrack* list, std::size_t count) {
    injectedFaces.assign(list, list + count);
    facesInjected = true;
}

void Moravelle::stopInjectingFaces() {
    injectedFaces.clear();
    facesInjected = false;
}

// The visible faces, in the tracker's order.
void Moravelle::collectFaces() {
    faces.clear();
    const std::vector<fx::FaceTrack>& source = facesInjected ? injectedFaces : tracker.tracks;
    for (const fx::FaceTrack& track : source)
        if (track.visibility > 0.01f) faces.push_back(track);
}

void Moravelle::applyFallback(const fx::FrameInfo& frame) {
    const int whenNoFace = option(pWhenNoFace);
    if (whenNoFace == kWhenNoFaceKeepLast) {
        keepLastFace(frame.dt);
        return;
    }
    if (!faces.empty()) {
        lastFace = faces.front();
        hasLastFace = true;
        return;
    }
    if (whenNoFace == 1) {
        // A face 0.78 times as wide as high, in pixels, upright.
        fx::FaceTrack manual;
        manual.cx = value(pManualX);
        manual.cy = value(pManualY);
        manual.h = value(pManualSize);
        manual.w = value(pManualSize) * 0.78f * static_cast<float>(frame.height) / static_cast<float>(frame.width);
        manual.visibility = 1.0f;
        faces.push_back(manual);
    }
}

// "Keep Last Position" holds the kept face (the first face drawn) only while
// no other face is drawn. `lastFace.visibility` is the strength it is held
// at: while its track is the only face drawn the track is drawn at no less
// than that, so losing the last face hands over without a jump, and once the
// track is gone the kept face stays where it was last seen at that strength.
// While other faces are drawn the hold lets go at kKeptFacePerSecond, so a
// face that leaves beside others fades as fast as its track does; when its
// track is gone it fades out from what is left of the hold, and the first of
// the others becomes the kept face. At a cut the kept face leaves with its
// track: nothing of the old shot stays on the new one.
void Moravelle::keepLastFace(float dt) {
    if (hasLastFace) {
        const bool alone = faces.size() == 1;
        for (fx::FaceTrack& face : faces) {
            if (face.id != lastFace.id) continue;
            // A face of a shot that has ended is not held at all.
            const float held = face.leaving ? face.visibility
                               : alone      ? std::max(face.visibility, lastFace.visibility)
                                            : std::max(lastFace.visibility - kKeptFacePerSecond * dt, 0.0f);
            face.visibility = std::max(face.visibility, held);
            lastFace = face;
            lastFace.visibility = held;
            return;
        }
        if (lastFace.leaving) hasLastFace = false;
    }
    if (hasLastFace) {
        if (faces.empty()) {
            faces.push_back(lastFace);
            return;
        }
        lastFace.visibility -= kKeptFacePerSecond * dt;
        if (lastFace.visibility > 0.01f) {
            faces.push_back(lastFace);
            return;
        }
    }
    if (faces.empty()) return;
    lastFace = faces.front();
    hasLastFace = true;
}

moravelle::FrameSettings Moravelle::frameSettings() const {
    moravelle::FrameSettings s;
    s.shape = option(pShape);
    s.colors = option(pColors);
    for (int c = 0; c < 3; ++c) s.customColor[c] = value(pCustomColor + c);
    s.glow = value(pGlow);
    s.opacity = value(pOpacity);
    s.mix = value(pMix);
    s.layout = option(pLayout);
    s.count = value(pCount);
    s.size = value(pSize);
    s.ringSize = value(pRingSize);
    s.height = value(pHeight);
    s.tilt = value(pTilt);
    s.spinSpeed = value(pSpinSpeed);
    s.bob = value(pBob);
    s.wobble = value(pWobble);
    s.beatPulse = value(pBeatPulse);
    s.extraSparkles = value(pExtraSparkles);
    s.motionTime = motionTime;
    s.beatEnvelope = beatEnvelope;
    s.burstDue = burstDue;
    s.pictureShown = userPicture.shown();
    return s;
}

moravelle::ShapeLook Moravelle::shapeLook() const {
    moravelle::ShapeLook look;
    look.glow = value(pGlow);
    look.puff = value(pPuffy);
    look.occlude = value(pHideBehindHead);
    look.motionTime = motionTime;
    look.imageColors = option(pImageColors);
    look.picture = moravelle::ShapeRenderer::viewOf(userPicture.texturePages(), userPicture.playingLayer(),
                                                    userPicture.cellSize());
    return look;
}

void Moravelle::buildItems(const fx::FrameInfo& frame, const moravelle::FrameSettings& settings,
                           float head[kMaxFaces * 4], float headRoll[kMaxFaces]) {
    moravelle::ShapeBatch& batch = shapes.batch();
    batch.clear();
    const float W = static_cast<float>(frame.width), H = static_cast<float>(frame.height);
    const int drawn = static_cast<int>(std::min<std::size_t>(faces.size(), kMaxFaces));
    for (int k = 0; k < drawn; ++k) {
        const fx::FaceTrack& face = faces[static_cast<std::size_t>(k)];
        // The head sits a little above the face box's centre.
        const float hpx = face.h * H;
        head[k * 4 + 0] = face.cx * W - 0.22f * hpx * std::sin(face.roll);
        head[k * 4 + 1] = face.cy * H + 0.22f * hpx * std::cos(face.roll);
        head[k * 4 + 2] = 0.8f * face.w * W;
        head[k * 4 + 3] = 0.98f * hpx;
        headRoll[k] = face.roll;
        moravelle::layoutFace(settings, k, face, W, H, batch);
    }
    particles.update(settings, frame.dt, faces, W, H, batch);
    // One draw paints in list order: the far side of every ring goes first.
    batch.putBackItemsFirst();
}

void Moravelle::renderHook(const fx::FrameInfo& frame) {
    motionTime += static_cast<double>(frame.dt);
    updatePicture(frame.dt);
    // The tracker goes first: its capture is drawn before the copy of the
    // whole frame, so a software renderer has it drawn first and its
    // read-back, in the next frame, finds it ready.
    // Injected faces stand in for the tracker, which then takes no pictures.
    if (!facesInjected)
        tracker.update(drawHelper, frame.inputTexture, frame.maxU, frame.maxV, static_cast<int>(frame.width),
                       static_cast<int>(frame.height), frame.dt, trackerSettings());
    copyPass(frame);
    collectFaces();
    logFaces(frame, static_cast<int>(faces.size()));
    applyFallback(frame);

    if (frame.newBeat) beatEnvelope = 1.0f;
    beatEnvelope = std::max(beatEnvelope - 4.0f * frame.dt, 0.0f);
    burstDue = frame.newBeat && option(pLayout) == moravelle::kLayoutBurst;

    float head[kMaxFaces * 4] = {};
    float headRoll[kMaxFaces] = {};
    buildItems(frame, frameSettings(), head, headRoll);
    if (!shapes.batch().vertices.empty())
        shapes.draw(drawHelper, static_cast<int>(frame.width), static_cast<int>(frame.height), head, headRoll,
                    shapeLook());
    shapes.endFrame();
}
