// Base of every effect: reduces the host's instance operations to three hooks
// and does around them what every effect needs (frame checks, clock, beat,
// parameter values, OpenGL state hand-back).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "fx/draw_helper.h"
#include "host/ffgl_plugin.h"

namespace fx {

struct FrameInfo {
    std::uint32_t inputTexture;
    float maxU, maxV;
    std::uint32_t inputWidth, inputHeight;
    std::uint32_t width, height;
    double time;
    float dt;
    float bpm;
    float barPhase;
    double beat;
    bool newBeat, newBar;
    std::uint32_t frameIndex;
};

enum ParamKind : int {
    kParamFloat = 0,
    kParamOption = 1,
    kParamSwitch = 2,
    kParamEvent = 3,
    kParamText = 4,
    kParamFile = 5,
    kParamRed = 6,
    kParamGreen = 7,
    kParamBlue = 8,
};

struct ParamDecl {
    int kind = kParamFloat;
    std::string name;
    float min = 0.0f, max = 1.0f;
    std::vector<std::string> labels;
};

struct EffectIdentity {
    const char* displayName;
    const char* shortId;
    const char* version;
};

class FxPlugin : public CFFGLPlugin {
public:
    explicit FxPlugin(const EffectIdentity& identity);
    ~FxPlugin() override = default;

    ffgl::FFUInt32 initGL(const ffgl::FFGLViewportStruct& viewport) override;
    ffgl::FFUInt32 deinitGL() override;
    const char* getParameterDisplay(ffgl::FFUInt32 index) override;
    ffgl::FFUInt32 setFloatParameter(ffgl::FFUInt32 index, float value) override;
    ffgl::FFUInt32 setTextParameter(ffgl::FFUInt32 index, const char* text) override;
    float getFloatParameter(ffgl::FFUInt32 index) override;
    const char* getTextParameter(ffgl::FFUInt32 index) override;
    ffgl::FFUInt32 processFrame(const ffgl::ProcessOpenGLStruct* frame) override;
    void setBeatInfo(float bpm, float barPhase) override;

    virtual bool initHook() = 0;
    virtual void deinitHook() = 0;
    virtual void renderHook(const FrameInfo& frame) = 0;

    // Event parameters: true once for each stretch of new rising edges.
    bool triggered(int index);

    const EffectIdentity& identity() const { return ident; }
    bool isGLReady() const { return glReady; }

    // Reads the frame clock in seconds; tests replace it.
    double (*clock)() = nullptr;

protected:
    // Declarations, for the effect's constructor; each answers its index.
    int addFloat(const char* name, float defaultValue, float min, float max, const char* group);
    int addOption(const char* name, const std::vector<const char*>& labels, int defaultIndex, const char* group);
    int addSwitch(const char* name, bool defaultValue, const char* group);
    int addEvent(const char* name, const char* group);
    int addColor(const char* name, float red, float green, float blue, const char* group);
    int addText(const char* name, const char* defaultText, const char* group);
    int addFile(const char* name, const std::vector<const char*>& extensions, const char* group);
    void finishParams();

    DrawHelper drawHelper;

    std::vector<ParamDecl> decls;
    std::vector<float> values;
    std::vector<std::string> texts;
    std::vector<std::uint64_t> textVersions;
    std::vector<int> triggerCounts;
    std::vector<int> triggerSeen;
    std::vector<std::string> displayTexts;

private:
    int declare(ParamDecl decl, float value, const char* text);

    EffectIdentity ident;
    bool glReady = false;
    bool effectReady = false;
    double time = 0.0;
    double lastClock = -1.0;
    // Some hosts send the tempo from their audio thread; each frame reads both once.
    std::atomic<float> bpm{120.0f};
    std::atomic<float> barPhase{0.0f};
    float lastBarPhase = -1.0f;
    bool hostBeats = false;
    double bars = 0.0;
    double freeBeats = 0.0;
    double lastBeat = -1.0;
    std::uint32_t frameCounter = 0;
};

}  // namespace fx
