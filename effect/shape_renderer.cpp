#include "effect/shape_renderer.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "effect/motion_clock.h"
#include "effect/shape_items.h"
#include "effect/shape_program_share.h"
#include "fx/gl.h"
#include "picture/picture_upload.h"

using namespace fxgl;

namespace moravelle {

namespace {

constexpr int kPictureUnit = 3;
// Local units to layer coordinates: the picture's longer side spans 0.625 of
// its layer, so local +-1 reaches +-0.3125 around the layer's centre.
constexpr float kPictureUV = 0.3125f;

}  // namespace

bool ShapeRenderer::init() {
    shapePrograms = ShapeProgramShare::acquire(madeHere);
    if (!shapePrograms) return false;
    // One run, and one draw, unless there are cheaper builds for some shapes.
    shapeBatch.splitRuns = shapePrograms->hasVariants();
    return shapeBatch.create();
}

void ShapeRenderer::release() {
    ShapeProgramShare::release(shapePrograms);
    shapePrograms = nullptr;
    madeHere = false;
    shapeBatch.release();
}

// The frame's draw: every item of every face from the batch, in runs of one
// shape each drawn by the cheapest build of the shape program, then the state
// put back.
void ShapeRenderer::draw(fx::DrawHelper& helper, int W, int H, const float head[kMaxFaces * 4],
                         const float headRoll[kMaxFaces], const ShapeLook& look) {
    shapeBatch.upload();
    helper.bindOutput(W, H);
    helper.blendPremultiplied();
    // Every item shows the same frame of the picture: the page that holds it.
    helper.bindTexture(kPictureUnit, look.picture.texture, GL_TEXTURE_2D_ARRAY);
    const float layerInPage = static_cast<float>(look.picture.layerInPage);
    const int imageColors = look.imageColors;
    // A level about 1/22 of the layer's side wide: a soft copy of the picture.
    const float cell = static_cast<float>(look.picture.cellSize);
    const float glowLod = cell < 1.0f ? 0.0f : std::fmax(std::log2(std::fmax(0.045f * cell, 1.0f)), 0.0f);

    // Each run of one shape by the cheapest build of the program that has it.
    for (std::size_t r = 0; r < shapeBatch.runCount; ++r) {
        const ShapeBatch::Run& run = shapeBatch.runs[r];
        const ShapeBuild& build = shapePrograms->forShapes(run.shapes);
        const ShapeUniforms& u = build.uniforms;
        build.program.use();
        if (u.viewport >= 0) glUniform2f(u.viewport, static_cast<float>(W), static_cast<float>(H));
        if (u.head >= 0) glUniform4fv(u.head, kMaxFaces, head);
        if (u.headRoll >= 0) glUniform1fv(u.headRoll, kMaxFaces, headRoll);
        if (u.glow >= 0) glUniform1f(u.glow, look.glow);
        if (u.puff >= 0) glUniform1f(u.puff, look.puff);
        if (u.occlude >= 0) glUniform1f(u.occlude, look.occlude);
        if (u.time >= 0) glUniform1f(u.time, shaderTime(look.motionTime));
        if (u.quadExt >= 0) glUniform1f(u.quadExt, quadExtent(look.glow));
        if (u.img >= 0) glUniform1i(u.img, kPictureUnit);
        if (u.imgLayer >= 0) glUniform1f(u.imgLayer, layerInPage);
        if (u.imgMode >= 0) glUniform1i(u.imgMode, imageColors <= 0 ? 0 : (imageColors == 1 ? 1 : 2));
        if (u.imgUV >= 0) glUniform1f(u.imgUV, kPictureUV);
        if (u.glowLod >= 0) glUniform1f(u.glowLod, glowLod);
        shapeBatch.draw(run);
    }

    helper.bindTexture(kPictureUnit, 0, GL_TEXTURE_2D_ARRAY);
    glActiveTexture(GL_TEXTURE0);
    helper.blendOff();
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// A software driver compiles a build at its first draw, for ten to twenty
// milliseconds. Warmed up: the build with every shape (a heart is drawn by it
// while no smaller build is made) and the picture's, for pictures whose sides
// are powers of two and for others. Smaller builds made later are compiled at
// their first use.
void ShapeRenderer::warmUp(fx::DrawHelper& helper, std::uint32_t framebuffer) {
    if (!madeHere) return;
    const float c0[2] = {0, 0}, c1[2] = {1, 0}, c2[2] = {1, 1}, c3[2] = {0, 1};
    const float attrB[4] = {1, 1, 1, 1};
    const float head[kMaxFaces * 4] = {}, headRoll[kMaxFaces] = {};
    const auto drawOne = [&](int shape, const PictureView& picture) {
        const float attrA[4] = {static_cast<float>(shape), 0, 0, 0.5f};
        shapeBatch.clear();
        shapeBatch.pushQuad(c0, c1, c2, c3, -1.0f, -1.0f, 1.0f, 1.0f, attrA, attrB);
        ShapeLook look;
        look.picture = picture;
        helper.begin(framebuffer);
        draw(helper, 1, 1, head, headRoll, look);
        helper.end();
    };
    drawOne(kHeart, PictureView{});
    // A side that is a power of two and one that is not.
    for (const int side : {2, 6}) {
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
        drawOne(kPicture, PictureView{pages.textureOf(0), 0, static_cast<std::uint32_t>(side)});
        pages.release();
    }
    shapeBatch.clear();
    shapePrograms->forgetWanted();  // what the warm-up drew is no show's
}

}  // namespace moravelle
