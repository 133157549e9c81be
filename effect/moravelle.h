// The plug-in's effect: glowing shapes around every face in the picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "effect/shape_batch.h"
#include "effect/shape_programs.h"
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

    // One particle of "Float Up" or "Beat Burst", drawn relative to the face it
    // was born at: the face's track, found by its id wherever it is in the
    // list, or, for a face that is no track, the face at its place.
    struct Particle {
        float x, y;    // offset in pixels from the face's emitter point
        float vx, vy;  // pixels per second, y up
        float age, life;
        float size;           // half width in pixels before grow-in and beat pulse
        float spin;           // radians per second
        float seed;           // an integer 0..996
        std::int32_t face;    // place in the face list: at birth, then where its track was last found
        std::uint32_t track;  // id of the face's track; 0 when the face is no track
        // Where its face's emitter point and visibility were last seen, and
        // how long its track has been gone: it then fades out where it is.
        float anchorX, anchorY, faceVisibility;
        float gone;
    };
    // Seconds in which the particles of a track that is gone fade out.
    static constexpr float kGoneFadeSeconds = 0.5f;
    static constexpr std::size_t kMaxParticles = 400;
    static constexpr int kMaxFaces = 8;  // the head arrays of the shape program

private:
    // The options of "Layout", in the panel's order.
    static constexpr int kLayoutCrown = 1, kLayoutOrbit = 2, kLayoutFloatUp = 3, kLayoutBurst = 4;
    static constexpr int kWhenNoFaceKeepLast = 2;
    // How fast a kept face that other faces replace fades out, per second.
    static constexpr float kKeptFacePerSecond = 2.0f;

    friend class MoravelleProbe;

    UserPicture userPicture;

    void copyPass(const fx::FrameInfo& frame);
    void logFaces(const fx::FrameInfo& frame, int faceCount) const;
    void collectFaces();
    void applyFallback(const fx::FrameInfo& frame);
    void keepLastFace(float dt);

    // Items (effect/shape_items.cpp).
    int resolveShape(int k) const;
    void pickColour(int k, float seed, float rgb[3]) const;
    float quadExtent() const;
    void emitItem(float x, float y, float size, float angle, int shape, bool back, int face, float seed,
                  const float rgb[3], float alpha);

    // Layouts (effect/ring_layout.cpp, effect/particles.cpp).
    void layoutFace(int k, const fx::FaceTrack& face, float W, float H);
    void updateParticles(float dt, const std::vector<fx::FaceTrack>& faces, float W, float H);
    void spawnParticle(int b, float w, float h, float W, float H, bool burst);

    // The frame's items of every face and the particles, as one vertex list
    // with the back items of all faces first;
    // fills the head ellipses (centre, radii in pixels) and rolls per face.
    void buildItems(const fx::FrameInfo& frame, float head[kMaxFaces * 4], float headRoll[kMaxFaces]);

    // The draw of the frame, a call for each run of one shape (effect/shape_draw.cpp).
    // What the shapes sample: a page texture, the layer in it, a layer's side.
    struct PictureView {
        std::uint32_t texture = 0, layerInPage = 0, cellSize = 0;
    };
    PictureView pictureView() const {
        return {userPicture.texture(), userPicture.layerInPage(), userPicture.cellSize()};
    }
    void warmUpDraws(bool shapeProgramsMadeHere);
    void drawShapes(const fx::FrameInfo& frame, const float head[kMaxFaces * 4], const float headRoll[kMaxFaces],
                    const PictureView& picture);

    fx::ShaderProgram copyProgram;
    moravelle::ShapePrograms* shapePrograms = nullptr;  // shared with the context's other instances
    moravelle::ShapeBatch shapeBatch;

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

    std::vector<Particle> particles;  // oldest first
    float floatUpCredit = 0.0f;       // "Float Up" spawn rounds owed
    // The particles' seeds: the instance's own sequence, the same on every
    // platform and in every run, and no state shared with the host.
    std::minstd_rand particleRandom;
};
