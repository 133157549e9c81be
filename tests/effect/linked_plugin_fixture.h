// The offline host talking to the plug-in linked into the test program, through
// plugMain like any host, in a fresh OpenGL context for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "offline_host/ffgl_host.h"
#include "offline_host/gl_context.h"
#include "offline_host/host_gl.h"
#include "tests/effect/linked_plugin.h"

class LinkedPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(context.create()) << context.error();
        host.attach(plugMain, SetLogCallback);
    }
    void TearDown() override { host.unload(); }

    // An instance on the stepped clock; null when it failed.
    void* instantiate(int width, int height) {
        void* instance = host.instantiate(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
        if (instance) effectOf(instance).clock = SteppedClock::read;
        return instance;
    }

    offline_host::GlContext context;
    offline_host::PluginHost host;
};

// One instance on the stepped clock drawing a layer of one size: the input
// texture (of the given pixels) and the output target a host would hand it.
class LinkedLayerTest : public LinkedPluginTest {
protected:
    void openLayer(int width, int height, const std::vector<std::uint8_t>& pixels) {
        layerWidth = width;
        layerHeight = height;
        input = offline_host::makeTexture(width, height, pixels.data());
        output = offline_host::makeTarget(width, height);
        instance = instantiate(width, height);
        ASSERT_NE(instance, nullptr);
    }
    void TearDown() override {
        offline_host::destroy(input);
        offline_host::destroy(output);
        if (instance) {
            EXPECT_TRUE(host.deinstantiate(instance));
        }
        LinkedPluginTest::TearDown();
    }
    bool setParam(std::uint32_t index, float value) { return host.setFloat(instance, index, value); }
    // One frame, `dt` seconds of the stepped clock after the last.
    bool frame(double dt = 1.0 / 60.0) {
        SteppedClock::now += dt;
        return host.processFrame(instance, input.texture, static_cast<std::uint32_t>(layerWidth),
                                 static_cast<std::uint32_t>(layerHeight), output.framebuffer);
    }
    std::vector<std::uint8_t> pixels() { return offline_host::readPixels(output.framebuffer, layerWidth, layerHeight); }

    void* instance = nullptr;
    offline_host::HostTexture input, output;
    int layerWidth = 0, layerHeight = 0;
};
