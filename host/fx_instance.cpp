#include "host/fx_instance.h"

#include <string>
#include <utility>
#include <vector>

using ffgl::FF_FAIL;
using ffgl::FF_SUCCESS;

namespace {

ffgl::FFUInt32 answer(bool ok) { return ok ? FF_SUCCESS : FF_FAIL; }

fx::Viewport viewportOf(const ffgl::FFGLViewportStruct& v) { return {v.x, v.y, v.width, v.height}; }

}  // namespace

FxInstance::FxInstance(std::unique_ptr<fx::FxPlugin> effect) : CFFGLPlugin(false), fx(std::move(effect)) {
    // Every effect draws over one input picture, on its own clock.
    minInputs = 1;
    maxInputs = 1;
    timeSupported = true;
    publishParams();
    fx->setObserver(this);
}

FxInstance::~FxInstance() { fx->setObserver(nullptr); }

void FxInstance::publishParams() {
    static const std::uint32_t colourTypes[3] = {ffgl::FF_TYPE_RED, ffgl::FF_TYPE_GREEN, ffgl::FF_TYPE_BLUE};
    const std::vector<fx::ParamDecl>& decls = fx->params();
    for (std::uint32_t u = 0; u < decls.size(); ++u) {
        const fx::ParamDecl& d = decls[u];
        const char* name = d.name.c_str();
        switch (d.kind) {
        case fx::kParamFloat:
            defineParam(u, name, ffgl::FF_TYPE_STANDARD, d.defaultValue);
            // The registry clamps a standard default into 0..1; the host works
            // in the parameter's own units, so publish the declared default
            // and range.
            setParamDefault(u, d.defaultValue);
            setParamRange(u, d.min, d.max);
            break;
        case fx::kParamOption:
            defineOptionParam(u, name, static_cast<std::uint32_t>(d.labels.size()), d.defaultValue);
            for (std::uint32_t k = 0; k < d.labels.size(); ++k)
                setParamElement(u, k, d.labels[k].c_str(), static_cast<float>(k));
            break;
        case fx::kParamSwitch:
            defineBoolParam(u, name, ffgl::FF_TYPE_BOOLEAN, d.defaultValue > 0.5f);
            break;
        case fx::kParamEvent:
            defineBoolParam(u, name, ffgl::FF_TYPE_EVENT, false);
            break;
        case fx::kParamRed:
        case fx::kParamGreen:
        case fx::kParamBlue:
            defineParam(u, name, colourTypes[d.kind - fx::kParamRed], d.defaultValue);
            break;
        case fx::kParamText:
            defineTextParam(u, name, ffgl::FF_TYPE_TEXT, d.defaultText.c_str());
            break;
        case fx::kParamFile:
            defineFileParam(u, name, d.extensions, d.defaultText.c_str());
            break;
        default:
            continue;
        }
        if (!d.group.empty()) setParamGroup(u, d.group.c_str());
    }
}

void FxInstance::displayNameChanged(std::uint32_t index, const std::string& text) {
    setParamDisplayName(index, text, true);
}

ffgl::FFUInt32 FxInstance::initGL(const ffgl::FFGLViewportStruct& viewport) {
    return answer(fx->initGL(viewportOf(viewport)));
}

ffgl::FFUInt32 FxInstance::deinitGL() {
    fx->deinitGL();
    return FF_SUCCESS;
}

ffgl::FFUInt32 FxInstance::resize(const ffgl::FFGLViewportStruct& viewport) {
    fx->resize(viewportOf(viewport));
    return FF_SUCCESS;
}

const char* FxInstance::getParameterDisplay(ffgl::FFUInt32 index) { return fx->getParameterDisplay(index); }

ffgl::FFUInt32 FxInstance::setFloatParameter(ffgl::FFUInt32 index, float value) {
    return answer(fx->setFloatParameter(index, value));
}

ffgl::FFUInt32 FxInstance::setTextParameter(ffgl::FFUInt32 index, const char* text) {
    return answer(fx->setTextParameter(index, text));
}

float FxInstance::getFloatParameter(ffgl::FFUInt32 index) { return fx->getFloatParameter(index); }

const char* FxInstance::getTextParameter(ffgl::FFUInt32 index) { return fx->getTextParameter(index); }

ffgl::FFUInt32 FxInstance::processFrame(const ffgl::ProcessOpenGLStruct* frame) {
    if (!frame || frame->numInputTextures < 1 || !frame->inputTextures || !frame->inputTextures[0]) return FF_FAIL;
    const ffgl::FFGLTextureStruct& t = *frame->inputTextures[0];
    return answer(fx->processFrame({t.Handle, t.Width, t.Height, t.HardwareWidth, t.HardwareHeight}, frame->HostFBO));
}

void FxInstance::setBeatInfo(float bpm, float barPhase) { fx->setBeatInfo(bpm, barPhase); }
