// The plug-in's effect: glowing shapes around every face in the picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fx/face/face_tracker.h"
#include "fx/fx_plugin.h"
#include "fx/shader_program.h"
#include "picture/picture_job.h"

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

    // The user's picture (picture/picture_texture.cpp). updatePicture runs first in
    // every frame: follows the "Image File" text, starts, cancels and collects
    // loads, uploads the layers, publishes the label and steps GIF playback.
    using PictureJob = ::PictureJob;
    void updatePicture(float dt);

    // Finds and follows the faces; its tracks are read after each frame's update.
    fx::FaceTracker tracker;
    // What the tracker is told each frame, from the "Detection" parameters.
    fx::FaceTrackerSettings trackerSettings() const;

private:
    friend class PictureTextureTest;
    void uploadPicture(const PictureData& data);
    void publishPictureLabel(const std::string& label);
    void deletePictureTexture();

    // Picture state; touched only on the render thread, except the job's flags.
    std::uint32_t pictureParam = 0;
    std::uint64_t pictureTextVersion = ~std::uint64_t{0};
    std::string requestedPicturePath;
    std::string loadedPicturePath;
    std::shared_ptr<PictureJob> pictureJob;
    std::thread pictureThread;
    std::uint32_t pictureTexture = 0;  // GL_TEXTURE_2D_ARRAY, bound on unit 3 for the shapes
    std::uint32_t pictureCellSize = 0;
    std::uint32_t pictureLayer = 0;
    std::vector<std::int32_t> pictureDelaysMs;
    double picturePlayMs = 0.0;
    std::string publishedPictureLabel = "Image File";
    std::string pictureLabel = "Image File";

    void copyPass(const fx::FrameInfo& frame);
    void logFaces(const fx::FrameInfo& frame, int faceCount) const;

    fx::ShaderProgram copyProgram;
    float motionTime = 0.0f;
};
