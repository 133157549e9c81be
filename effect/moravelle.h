// The plug-in's effect: glowing shapes around every face in the picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "effect/frame_settings.h"
#include "effect/particles.h"
#include "effect/shape_renderer.h"
#include "fx/face/face_track.h"
#include "fx/face/face_tracker.h"
#include "fx/fx_plugin.h"
#include "fx/shader_program.h"
#include "picture/user_picture.h"

class Moravelle : public fx::FxPlugin {
public:
    Moravelle();
    ~Moravelle() override;

    bool initHook() override;
    void deinitHook() override;
    void renderHook(const fx::FrameInfo& frame) override;

    // The chosen option of an option parameter.
    int option(int handle) const { return static_cast<int>(values[static_cast<size_t>(handle)] + 0.5f); }
    float value(int handle) const { return values[static_cast<size_t>(handle)]; }

    // Parameter handles, in declaration order.
    int pShape, pImageFile, pImageColors, pColors, pCustomColor, pGlow, pPuffy, pOpacity;
    int pLayout, pCount, pSize, pRingSize, pHeight, pTilt, pSpinSpeed, pBob, pWobble, pBeatPulse;
    int pExtraSparkles, pHideBehindHead;
    int pWhenNoFace, pManualX, pManualY, pManualSize, pDetectionSize, pMinConfidence, pSmoothing, pMaxFaces;
    int pMix;

    // The user's picture. updatePicture runs first in every frame: the
    // picture follows the "Image File" text, and its label becomes the
    // parameter's name.
    void updatePicture(float dt);
    const UserPicture& picture() const { return userPicture; }
    UserPicture& picture() { return userPicture; }

    // Finds and follows the faces; its tracks are read after each frame's update.
    fx::FaceTracker tracker;
    // What the tracker is told each frame, from the "Detection" parameters.
    fx::FaceTrackerSettings trackerSettings() const;

    // Faces to draw around in place of the face tracker's tracks, for tests,
    // benchmarks and reference pictures; the tracker is not fed meanwhile.
    // Copied; every later frame uses them until stopInjectingFaces.
    void injectFaces(const fx::FaceTrack* faces, std::size_t count);
    void stopInjectingFaces();

    // The parameters and clocks of the frame now, as layouts, particles and
    // items read them.
    moravelle::FrameSettings frameSettings() const;

    static constexpr int kMaxFaces = moravelle::ShapeRenderer::kMaxFaces;

    // What a frame left behind, for tests and benchmarks: the faces drawn
    // (after the fallbacks, in drawing order), the shapes' list and programs,
    // the particles and the beat envelope.
    const std::vector<fx::FaceTrack>& frameFaces() const { return faces; }
    moravelle::ShapeRenderer& shapeRenderer() { return shapes; }
    moravelle::Particles& particleSystem() { return particles; }
    // Moves the motion clock, as if that many seconds of frames had been seen.
    void setMotionSeconds(double seconds) { motionTime = seconds; }
    float beatLevel() const { return beatEnvelope; }
    // The frame's items of every face and the particles, as one vertex list
    // with the back items of all faces first, over the face list of the last
    // frame; fills the head ellipses (centre, radii in pixels) and rolls per face.
    void buildItems(const fx::FrameInfo& frame, const moravelle::FrameSettings& settings, float head[kMaxFaces * 4],
                    float headRoll[kMaxFaces]);
    // The shape program's view of the frame's look and of the picture.
    moravelle::ShapeLook shapeLook() const;
    // What binds the frame's output and puts the host's state back, for
    // tests that run the render hook alone.
    fx::DrawHelper& frameDrawHelper() { return drawHelper; }

private:
    static constexpr int kWhenNoFaceKeepLast = 2;
    // How fast a kept face that other faces replace fades out, per second.
    static constexpr float kKeptFacePerSecond = 2.0f;

    UserPicture userPicture;

    void copyPass(const fx::FrameInfo& frame);
    void logFaces(const fx::FrameInfo& frame, int faceCount) const;
    void collectFaces();
    void applyFallback(const fx::FrameInfo& frame);
    void keepLastFace(float dt);

    // The first draws of the copy pass and of the shapes, into a 1 x 1
    // target, so that a software driver's compiling lands on no frame of the show.
    void warmUp();

    fx::ShaderProgram copyProgram;
    moravelle::ShapeRenderer shapes;

    fx::FaceTrack lastFace;
    bool hasLastFace = false;
    // Seconds of frames seen; double, so that it still moves after days.
    double motionTime = 0.0;
    float beatEnvelope = 0.0f;  // 1 on a beat, falling to 0 at 4 per second
    bool burstDue = false;

    // The frame's face list, rebuilt every frame (kept to reuse its storage).
    std::vector<fx::FaceTrack> faces;
    std::vector<fx::FaceTrack> injectedFaces;
    bool facesInjected = false;

    moravelle::Particles particles{kMaxFaces};
};
