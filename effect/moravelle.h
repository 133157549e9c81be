// The plug-in's effect: glowing shapes around every face in the picture.
#pragma once

#include "fx/fx_plugin.h"
#include "fx/shader_program.h"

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

private:
    void copyPass(const fx::FrameInfo& frame);

    fx::ShaderProgram copyProgram;
    float motionTime = 0.0f;
};
