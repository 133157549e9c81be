// A minimal effect for framework tests: declares a few parameters of every
// kind and records what its hooks saw.
#pragma once

#include <vector>

#include "fx/fx_plugin.h"

// Declares its parameters in the constructor, keeps the index each add call returns, and records
// hook calls for tests to inspect. finishParams comes after the last declaration. The using lines
// open base members to the tests.
class TestEffect : public fx::FxPlugin {
public:
    TestEffect() : FxPlugin({"Test", "test", "0.1"}) {
        size = addFloat("Size", 9.0f, 3.0f, 24.0f, "Motion");
        glow = addFloat("Glow", 0.7f, 0.0f, 1.5f, nullptr);
        mode = addOption("Mode", {"One", "Two", "Three"}, 0, "Look");
        flip = addSwitch("Flip", false, nullptr);
        fire = addEvent("Fire", nullptr);
        tint = addColor("Tint", 1.0f, 0.3f, 0.78f, "Look");
        title = addText("Title", nullptr, nullptr);
        image = addFile("Image", {"png", "gif"}, "Look");
        finishParams();
    }

    bool initHook() override {
        ++inits;
        // Set initResult to false to make initialisation fail; the attempt is still counted.
        return initResult;
    }
    void deinitHook() override { ++deinits; }
    void renderHook(const fx::FrameInfo& f) override { frames.push_back(f); }

    using FxPlugin::decls;
    using FxPlugin::drawHelper;
    using FxPlugin::setDisplayName;
    using FxPlugin::textVersions;
    using FxPlugin::values;

    // tint is the index of red; green and blue follow at +1 and +2.
    int size, glow, mode, flip, fire, tint, title, image;
    bool initResult = true;
    int inits = 0, deinits = 0;
    std::vector<fx::FrameInfo> frames;
};
