// Loads the built plug-in into a fresh host for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "offline_host/ffgl_host.h"
#include "offline_host/gl_context.h"
#include "offline_host/host_gl.h"

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.load(offline_host::defaultPluginPath())) << host.error();
        // The suites run once more as a host that enters every frame with a GL
        // error of its own pending (see cmake/Tests.cmake).
        host.leaveGlErrorPending = std::getenv("QM_HOST_GL_ERROR") != nullptr;
    }
    // What glGetError answers after a frame in which the plug-in made no error.
    int errorAfterFrame() const { return host.leaveGlErrorPending ? 0x0500 /* GL_INVALID_ENUM */ : 0; }
    offline_host::PluginHost host;
};

// The same with a current OpenGL 4.1 core context, for instances, and the
// textures a host draws a layer with.
class PluginGlTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        ASSERT_TRUE(context.create()) << context.error();
    }
    void TearDown() override {
        offline_host::destroy(input);
        offline_host::destroy(output);
    }
    // An input texture (pixels may be null) and an output target of one size.
    void makeLayer(int width, int height, const std::uint8_t* pixels = nullptr) {
        offline_host::destroy(input);
        offline_host::destroy(output);
        input = offline_host::makeTexture(width, height, pixels);
        output = offline_host::makeTarget(width, height);
    }
    // One frame of the layer through the instance.
    bool frame(void* instance) {
        return host.processFrame(instance, input.texture, static_cast<std::uint32_t>(input.width),
                                 static_cast<std::uint32_t>(input.height), output.framebuffer);
    }
    offline_host::GlContext context;
    offline_host::HostTexture input, output;
};

// Parameter indices as the host addresses them, in the effect's declaration order.
namespace param {
constexpr ffgl::FFUInt32 kShape = 0, kImageFile = 1, kOpacity = 9, kCount = 11, kWhenNoFace = 22, kMix = 30;
constexpr ffgl::FFUInt32 kParameters = 31;  // how many there are
}  // namespace param
