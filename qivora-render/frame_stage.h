// The host's side of the picture: uploads each input picture into a texture and
// draws the part the camera sees into the texture handed to the plug-in, at the
// output's size and the right way up for OpenGL (first row at the bottom); then
// reads back what the plug-in drew into the framebuffer the host gives it.
//
// Both are float and the input is handed over transparent: colour c - 0.5 with
// alpha 0 for a picture colour c. The plug-in copies its input and blends its
// shapes over it premultiplied, so the result is shapes + (1 - a) (c - 0.5)
// with alpha a: from that one frame come both the normal render (add back
// 0.5 (1 - a)) and the shapes alone (take away (1 - a) (c - 0.5)). The face
// tracker turns a transparent input into an opaque picture by adding grey,
// 0.5 (1 - alpha), so it sees c exactly: the same faces, tracks and motion
// whichever of the two is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qivora-render/framing.h"
#include "qivora-render/input_source.h"

namespace qrender {

class FrameStage {
public:
    FrameStage() = default;
    ~FrameStage();  // needs the context still current, as every GL release here
    FrameStage(const FrameStage&) = delete;
    FrameStage& operator=(const FrameStage&) = delete;

    // With the context current. False with `error` set.
    bool init(int width, int height, std::string& error);
    void release();

    // A new input picture (rows top first). False when it exceeds the context's
    // largest texture.
    bool upload(const Picture& picture, std::string& error);
    // Draws the view of the last picture into the plug-in's input texture.
    void draw(const ViewRect& view);

    std::uint32_t texture() const { return targetTexture_; }
    // The host's framebuffer for the plug-in's output.
    std::uint32_t outputFramebuffer() const { return outputFramebuffer_; }

    // The frame the plug-in drew, RGBA8 with rows top first: the normal render
    // (opaque), or with `alpha` the shapes alone, premultiplied.
    void read(bool alpha, std::vector<std::uint8_t>& rgba);

private:
    std::uint32_t program_ = 0, vertexArray_ = 0;
    std::uint32_t sourceTexture_ = 0, targetTexture_ = 0, targetFramebuffer_ = 0;
    std::uint32_t outputTexture_ = 0, outputFramebuffer_ = 0;
    std::vector<float> drawn_, given_;
    int viewLocation_ = -1;
    int width_ = 0, height_ = 0, maxTextureSize_ = 0;
};

}  // namespace qrender
