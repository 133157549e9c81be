// Base of every plug-in instance: the operations the host's instance codes
// reach, with the defaults an instance does not need to override.
#pragma once

#include <string>

#include "host/ffgl.h"
#include "host/param_registry.h"

class CFFGLPlugin : public CFFGLPluginManager {
public:
    explicit CFFGLPlugin(bool supportTopLeftTextureOrientation = false)
        : CFFGLPluginManager(supportTopLeftTextureOrientation) {}
    ~CFFGLPlugin() override = default;

    virtual ffgl::FFUInt32 initGL(const ffgl::FFGLViewportStruct& viewport) = 0;
    virtual ffgl::FFUInt32 deinitGL() = 0;
    virtual const char* getParameterDisplay(ffgl::FFUInt32 index) = 0;
    virtual ffgl::FFUInt32 setFloatParameter(ffgl::FFUInt32 index, float value) = 0;
    virtual ffgl::FFUInt32 setTextParameter(ffgl::FFUInt32 index, const char* text) = 0;
    virtual float getFloatParameter(ffgl::FFUInt32 index) = 0;
    virtual const char* getTextParameter(ffgl::FFUInt32 index) = 0;
    virtual ffgl::FFUInt32 processFrame(const ffgl::ProcessOpenGLStruct* frame) = 0;
    virtual void setBeatInfo(float bpm, float barPhase) = 0;

    virtual void setHostInfo(const char* name, const char* version) {
        hostName = name ? name : "";
        hostVersion = version ? version : "";
    }
    virtual void setSampleRate(ffgl::FFUInt32 rate) { sampleRate = rate; }
    virtual ffgl::FFUInt32 getInputStatus(ffgl::FFUInt32 input) {
        return maxInputs > 0 && input < static_cast<ffgl::FFUInt32>(maxInputs) ? ffgl::FF_INPUT_INUSE : ffgl::FF_FAIL;
    }
    virtual const char* getShortName() { return nullptr; }
    virtual ffgl::FFUInt32 connect() { return ffgl::FF_SUCCESS; }
    virtual ffgl::FFUInt32 disconnect() { return ffgl::FF_SUCCESS; }
    virtual ffgl::FFUInt32 resize(const ffgl::FFGLViewportStruct& viewport) = 0;

    bool connected = false;

protected:
    std::string hostName, hostVersion;
    ffgl::FFUInt32 sampleRate = 0;
};
