// The frame's draw: every item of every face from the shape batch, in runs of
// one shape each drawn by the cheapest build of the shape program,
// blended premultiplied over the copied input, then the state put back.
#include <cmath>
#include <cstdint>
#include <vector>

#include "effect/moravelle.h"
#include "effect/motion_clock.h"
#include "fx/gl.h"
#include "fx/gl_resources.h"

using namespace fxgl;

namespace {

constexpr int kPictureUnit = 3;
// Local units to layer coordinates: the picture's longer side spans 0.625 of
// its layer, so local +-1 reaches +-0.3125 around the layer's centre.
constexpr float kPictureUV = 0.3125f;

}  // namespace

void Moravelle::drawShapes(const fx::FrameInfo& frame, const float head[kMaxFaces * 4], const float headRoll[kMaxFaces],
                           const PictureView& picture) {
    shapeBatch.upload();
    drawHelper.bindOutput(static_cast<int>(frame.width), static_cast<int>(frame.height));
    drawHelper.blendPremultiplied();
    // Every item shows the same frame of the picture: the page that holds it.
    drawHelper.bindTexture(kPictureUnit, picture.texture, GL_TEXTURE_2D_ARRAY);
    const float layerInPage = static_cast<float>(picture.layerInPage);
    const int imageColors = option(pImageColors);
    // A level about 1/22 of the layer's side wide: a soft copy of the picture.
    const float cell = static_cast<float>(picture.cellSize);
    const float glowLod = cell < 1.0f ? 0.0f : std::fmax(std::log2(std::fmax(0.045f * cell, 1.0f)), 0.0f);

    // Each run of one shape by the cheapest build of the program that has it.
    for (std::size_t r = 0; r < shapeBatch.runCount; ++r) {
        const moravelle::ShapeBatch::Run& run = shapeBatch.runs[r];
        const moravelle::ShapeBuild& build = shapePrograms->forShapes(run.shapes);
        const moravelle::ShapeUniforms& u = build.uniforms;
        build.program.use();
        if (u.viewport >= 0) glUniform2f(u.viewport, static_cast<float>(frame.width), static_cast<float>(frame.height));
        if (u.head >= 0) glUniform4fv(u.head, kMaxFaces, head);
        if (u.headRoll >= 0) glUniform1fv(u.headRoll, kMaxFaces, headRoll);
        if (u.glow >= 0) glUniform1f(u.glow, value(pGlow));
        if (u.puff >= 0) glUniform1f(u.puff, value(pPuffy));
        if (u.occlude >= 0) glUniform1f(u.occlude, value(pHideBehindHead));
        if (u.time >= 0) glUniform1f(u.time, moravelle::shaderTime(motionTime));
        if (u.quadExt >= 0) glUniform1f(u.quadExt, quadExtent());
        if (u.img >= 0) glUniform1i(u.img, kPictureUnit);
        if (u.imgLayer >= 0) glUniform1f(u.imgLayer, layerInPage);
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

// The first draw by a program makes the driver build its code for the state it
// meets: a software driver compiles it then, for ten to twenty milliseconds a
// build. The copy pass and, when this instance made the context's shape
// program, its first builds (the picture's for pictures whose sides are
// powers of two and for others) are drawn here once into
// a 1 x 1 target, so that none of that lands on a frame of the show (the
// first frame, a picture's arrival).
void Moravelle::warmUpDraws(bool shapeProgramsMadeHere) {
    fx::RenderTarget target, input;
    if (target.create(1, 1, GL_RGBA8, GL_LINEAR, GL_CLAMP_TO_EDGE) &&
        input.create(1, 1, GL_RGBA8, GL_LINEAR, GL_CLAMP_TO_EDGE)) {
        const float c0[2] = {0, 0}, c1[2] = {1, 0}, c2[2] = {1, 1}, c3[2] = {0, 1};
        const float attrB[4] = {1, 1, 1, 1};
        const float head[kMaxFaces * 4] = {}, headRoll[kMaxFaces] = {};
        fx::FrameInfo frame{};
        frame.width = frame.height = 1;
        frame.inputTexture = input.texture.name;
        frame.maxU = frame.maxV = 1.0f;
        const auto drawOne = [&](int shape, const PictureView& picture) {
            const float attrA[4] = {static_cast<float>(shape), 0, 0, 0.5f};
            shapeBatch.clear();
            shapeBatch.pushQuad(c0, c1, c2, c3, -1.0f, -1.0f, 1.0f, 1.0f, attrA, attrB);
            drawHelper.begin(target.framebuffer);
            drawShapes(frame, head, headRoll, picture);
            drawHelper.end();
        };
        drawHelper.begin(target.framebuffer);
        copyPass(frame);
        drawHelper.end();
        // The builds made with the shape program: the one with every shape
        // (a heart is drawn by it while no smaller build is made), and the
        // picture's. Smaller builds made later are compiled at their first use.
        if (shapeProgramsMadeHere) drawOne(moravelle::kHeart, PictureView{});
        // A side that is a power of two and one that is not.
        for (const int side : {2, 6}) {
            if (!shapeProgramsMadeHere) break;
            PictureData tiny;
            tiny.cellSize = side;
            tiny.layerCount = 1;
            tiny.pixels.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4, 255);
            PictureUpload upload;
            if (!upload.begin(std::move(tiny))) continue;
            PictureUpload::Progress progress = PictureUpload::Progress::Running;
            while (progress == PictureUpload::Progress::Running) progress = upload.step(1.0e9);
            if (progress != PictureUpload::Progress::Done) continue;
            std::vector<std::int32_t> stillDelays;
            PicturePages pages = upload.take(stillDelays);
            drawOne(moravelle::kPicture, PictureView{pages.textureOf(0), 0, static_cast<std::uint32_t>(side)});
            pages.release();
        }
        shapeBatch.clear();
        shapePrograms->forgetWanted();  // what the warm-up drew is no show's
    }
    target.release();
    input.release();
}
