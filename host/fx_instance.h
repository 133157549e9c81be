// An instance as the host's codes reach it: publishes the effect's parameters
// in the standard's terms and hands each call on to the effect it owns.
#pragma once

#include <memory>

#include "fx/fx_plugin.h"
#include "host/ffgl.h"
#include "host/ffgl_plugin.h"

class FxInstance final : public CFFGLPlugin, private fx::ParamObserver {
public:
    explicit FxInstance(std::unique_ptr<fx::FxPlugin> effect);
    ~FxInstance() override;
    FxInstance(const FxInstance&) = delete;
    FxInstance& operator=(const FxInstance&) = delete;

    fx::FxPlugin& effect() { return *fx; }

    ffgl::FFUInt32 initGL(const ffgl::FFGLViewportStruct& viewport) override;
    ffgl::FFUInt32 deinitGL() override;
    ffgl::FFUInt32 resize(const ffgl::FFGLViewportStruct& viewport) override;
    const char* getParameterDisplay(ffgl::FFUInt32 index) override;
    ffgl::FFUInt32 setFloatParameter(ffgl::FFUInt32 index, float value) override;
    ffgl::FFUInt32 setTextParameter(ffgl::FFUInt32 index, const char* text) override;
    float getFloatParameter(ffgl::FFUInt32 index) override;
    const char* getTextParameter(ffgl::FFUInt32 index) override;
    ffgl::FFUInt32 processFrame(const ffgl::ProcessOpenGLStruct* frame) override;
    void setBeatInfo(float bpm, float barPhase) override;

private:
    void publishParams();
    void displayNameChanged(std::uint32_t index, const std::string& text) override;

    std::unique_ptr<fx::FxPlugin> fx;
};
