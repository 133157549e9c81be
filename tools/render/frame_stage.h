// The host's side of the picture: uploads each input picture into a texture and
// draws the part the camera sees into the texture handed to the plug-in, at the
// output's size and the right way up for OpenGL (first row at the bottom).
#pragma once

#include <cstdint>
#include <string>

#include "tools/render/framing.h"
#include "tools/render/input_source.h"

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

private:
    std::uint32_t program_ = 0, vertexArray_ = 0;
    std::uint32_t sourceTexture_ = 0, targetTexture_ = 0, targetFramebuffer_ = 0;
    int viewLocation_ = -1;
    int width_ = 0, height_ = 0, maxTextureSize_ = 0;
};

}  // namespace qrender
