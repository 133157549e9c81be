// The frame's draw: every item of every face from the shape batch, in runs of
// one shape each drawn by the cheapest build of the shape program,
// blended premultiplied over the copied input, then the state put back.
#include <cmath>

#include "effect/moravelle.h"
#include "fx/gl.h"

using namespace fxgl;

namespace {

constexpr int kPictureUnit = 3;
// Local units to layer coordinates: the picture's longer side spans 0.625 of
// its layer, so local +-1 reaches +-0.3125 around the layer's centre.
constexpr float kPictureUV = 0.3125f;

}  // namespace

void Moravelle::drawShapes(const fx::FrameInfo& frame, const float head[kMaxFaces * 4],
                           const float headRoll[kMaxFaces]) {
    shapeBatch.upload();
    drawHelper.bindOutput(static_cast<int>(frame.width), static_cast<int>(frame.height));
    drawHelper.blendPremultiplied();
    drawHelper.bindTexture(kPictureUnit, pictureTexture, GL_TEXTURE_2D_ARRAY);
    const int imageColors = option(pImageColors);
    // A level about 1/22 of the layer's side wide: a soft copy of the picture.
    const float cell = static_cast<float>(pictureCellSize);
    const float glowLod = cell < 1.0f ? 0.0f : std::log2(std::fmax(0.045f * cell, 1.0f));

    // Each run of one shape by the cheapest build of the program that has it.
    for (std::size_t r = 0; r < shapeBatch.runCount; ++r) {
        const moravelle::ShapeBatch::Run& run = shapeBatch.runs[r];
        const moravelle::ShapeBuild& build = shapePrograms.forShapes(run.shapes);
        const moravelle::ShapeUniforms& u = build.uniforms;
        build.program.use();
        if (u.viewport >= 0) glUniform2f(u.viewport, static_cast<float>(frame.width), static_cast<float>(frame.height));
        if (u.head >= 0) glUniform4fv(u.head, kMaxFaces, head);
        if (u.headRoll >= 0) glUniform1fv(u.headRoll, kMaxFaces, headRoll);
        if (u.glow >= 0) glUniform1f(u.glow, value(pGlow));
        if (u.puff >= 0) glUniform1f(u.puff, value(pPuffy));
        if (u.occlude >= 0) glUniform1f(u.occlude, value(pHideBehindHead));
        if (u.time >= 0) glUniform1f(u.time, motionTime);
        if (u.quadExt >= 0) glUniform1f(u.quadExt, quadExtent());
        if (u.img >= 0) glUniform1i(u.img, kPictureUnit);
        if (u.imgLayer >= 0) glUniform1f(u.imgLayer, static_cast<float>(pictureLayer));
        if (u.imgMode >= 0) glUniform1i(u.imgMode, imageColors <= 0 ? 0 : (imageColors == 1 ? 1 : 2));
        if (u.imgUV >= 0) glUniform1f(u.imgUV, kPictureUV);
        if (u.glowLod >= 0) glUniform1f(u.glowLod, glowLod);
        shapeBatch.draw(run);
    }

    drawHelper.bindTexture(kPictureUnit, 0, GL_TEXTURE_2D_ARRAY);
    glActiveTexture(GL_TEXTURE0);
    drawHelper.blendOff();
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}
