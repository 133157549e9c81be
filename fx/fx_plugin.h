// Base of every effect: reduces an instance's life to three hooks and does
// around them what every effect needs (frame checks, clock, beat, parameter
// values, OpenGL state hand-back). It speaks in its own terms; the host layer
// turns a host's calls into these.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "fx/draw_helper.h"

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

// The area an instance draws into, in pixels; a zero size draws at the
// input's size.
struct Viewport {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

// A frame's input picture: width x height pixels of a texture whose storage
// is hardwareWidth x hardwareHeight (0: not said, taken as the same).
struct InputTexture {
    std::uint32_t handle = 0;
    std::uint32_t width = 0, height = 0;
    std::uint32_t hardwareWidth = 0, hardwareHeight = 0;
};

struct ParamDecl {
    int kind = kParamFloat;
    std::string name;
    float min = 0.0f, max = 1.0f;
    std::vector<std::string> labels;  // an option's choices
    float defaultValue = 0.0f;
    std::string defaultText;              // a text parameter's
    std::vector<std::string> extensions;  // a file parameter's
    std::string group;                    // empty: none
};

// Hears what an effect changes on its own between calls, to pass it on.
class ParamObserver {
public:
    // The name a parameter shows changed (empty: its own name again).
    virtual void displayNameChanged(std::uint32_t index, const std::string& text) = 0;

protected:
    ~ParamObserver() = default;
};

struct EffectIdentity {
    const char* displayName;
    const char* shortId;
    const char* version;
};

class FxPlugin {
public:
    explicit FxPlugin(const EffectIdentity& identity);
    virtual ~FxPlugin() = default;
    FxPlugin(const FxPlugin&) = delete;
    FxPlugin& operator=(const FxPlugin&) = delete;

    // The instance's OpenGL life: false when the effect cannot run in this
    // context (its own part is then ended again). The viewport is kept only
    // when it succeeds; resize replaces it.
    bool initGL(const Viewport& viewport);
    void deinitGL();
    void resize(const Viewport& viewport) { view = viewport; }
    // One frame of the input into the framebuffer; false, drawing nothing,
    // before initGL or for an input without a texture or a size.
    bool processFrame(const InputTexture& input, std::uint32_t framebuffer);
    // The host's tempo, which may arrive on another thread than the frames.
    void setBeatInfo(float bpm, float barPhase);

    // Parameters by index, in declaration order. A refused index or value
    // answers false (or null, or 0) and changes nothing.
    const std::vector<ParamDecl>& params() const { return decls; }
    std::uint32_t paramCount() const { return static_cast<std::uint32_t>(decls.size()); }
    bool setFloatParameter(std::uint32_t index, float value);
    bool setTextParameter(std::uint32_t index, const char* text);
    float getFloatParameter(std::uint32_t index) const;
    const char* getTextParameter(std::uint32_t index) const;
    // The value as the panel shows it; valid until the next call for the index.
    const char* getParameterDisplay(std::uint32_t index);
    // The name the parameter shows now (empty: its own); the observer hears
    // of each change.
    const std::string& displayName(std::uint32_t index) const;
    void setObserver(ParamObserver* o) { observer = o; }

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
    // Shows the parameter under another name (empty: its own).
    void setDisplayName(int index, const std::string& text);

    DrawHelper drawHelper;

    std::vector<ParamDecl> decls;
    std::vector<float> values;
    std::vector<std::string> texts;
    std::vector<std::uint64_t> textVersions;
    std::vector<int> triggerCounts;
    std::vector<int> triggerSeen;
    std::vector<std::string> displayTexts;

private:
    int declare(ParamDecl decl, const char* group);

    EffectIdentity ident;
    Viewport view;
    std::vector<std::string> displayNames;
    ParamObserver* observer = nullptr;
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
