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
// A split still's two halves of its finest level.
constexpr int kFirstRowsUnit = 4, kLastRowsUnit = 5;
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

PictureView ShapeRenderer::viewOf(const PicturePages& pages, std::uint32_t layer, std::uint32_t cellSize) {
    PictureView view;
    view.texture = pages.textureOf(layer);
    view.layerInPage = pages.layerInPage(layer);
    view.cellSize = pages.empty() ? 0 : cellSize;
    view.fineHalves[0] = pages.fineHalf(0);
    view.fineHalves[1] = pages.fineHalf(1);
    return view;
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
    const PictureView& picture = look.picture;
    helper.bindTexture(kPictureUnit, picture.texture, GL_TEXTURE_2D_ARRAY);
    const bool split = picture.split();
    const float cell = static_cast<float>(picture.cellSize);
    // A split still's second level has half the finest one's texels: items
    // drawn smaller than that level's texels need nothing finer (the fragment
    // stage then skips the halves), larger ones blend in the finest level.
    // The halves stay bound either way, so that the driver's code for the
    // draw stays the same.
    const bool finest = split && shapeBatch.pictureScale > 0.8f * kPictureUV * 0.5f * cell;
    if (split) {
        helper.bindTexture(kFirstRowsUnit, picture.fineHalves[0], GL_TEXTURE_2D_ARRAY);
        helper.bindTexture(kLastRowsUnit, picture.fineHalves[1], GL_TEXTURE_2D_ARRAY);
    }
    const float layerInPage = static_cast<float>(picture.layerInPage);
    const int imageColors = look.imageColors;
    // A level about 1/22 of the layer's side wide: a soft copy of the picture
    // (a split still's first page starts at its second level).
    const float glowLod =
        cell < 1.0f ? 0.0f : std::fmax(std::log2(std::fmax(0.045f * cell, 1.0f)) - (split ? 1.0f : 0.0f), 0.0f);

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
        if (u.imgSplit >= 0) glUniform1f(u.imgSplit, finest ? cell : 0.0f);
        if (u.imgFirstRows >= 0) glUniform1i(u.imgFirstRows, kFirstRowsUnit);
        if (u.imgLastRows >= 0) glUniform1i(u.imgLastRows, kLastRowsUnit);
        shapeBatch.draw(run);
    }

    helper.bindTexture(kPictureUnit, 0, GL_TEXTURE_2D_ARRAY);
    if (split) {
        helper.bindTexture(kFirstRowsUnit, 0, GL_TEXTURE_2D_ARRAY);
        helper.bindTexture(kLastRowsUnit, 0, GL_TEXTURE_2D_ARRAY);
    }
    glActiveTexture(GL_TEXTURE0);
    helper.blendOff();
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// A software driver compiles a build at its first draw, for ten to twenty
// milliseconds. Warmed up: the build with every shape (a heart is drawn by it
// while no smaller build is made) and the picture's, for pictures whose sides
// are powers of two, for others and for a split still. Smaller builds made
// later are compiled at their first use.
void ShapeRenderer::warmUp(fx::DrawHelper& helper, std::uint32_t framebuffer) {
    if (!madeHere) return;
    const float c0[2] = {0, 0}, c1[2] = {1, 0}, c2[2] = {1, 1}, c3[2] = {0, 1};
    const float attrB[4] = {1, 1, 1, 1};
    const float head[kMaxFaces * 4] = {}, headRoll[kMaxFaces] = {};
    const auto drawOne = [&](int shape, const PictureView& picture) {
        const float attrA[4] = {static_cast<float>(shape), 0, 0, 0.5f};
        shapeBatch.clear();
        shapeBatch.pushQuad(c0, c1, c2, c3, -1.0f, -1.0f, 1.0f, 1.0f, attrA, attrB);
        shapeBatch.pictureScale = 1.0e6f;  // every level in use
        ShapeLook look;
        look.picture = picture;
        helper.begin(framebuffer);
        draw(helper, 1, 1, head, headRoll, look);
        helper.end();
    };
    drawOne(kHeart, PictureView{});
    // Sides 2 and 6 kept whole, 8 split like a large still.
    for (const int side : {2, 6, 8}) {
        PictureData tiny;
        tiny.cellSize = side;
        tiny.layerCount = 1;
        tiny.pixels.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4, 255);
        PictureUpload upload;
        upload.splitStillsAbove(side == 8 ? 4 : PictureUpload::kSplitAbove);
        if (!upload.begin(std::move(tiny))) continue;
        PictureUpload::Progress progress = PictureUpload::Progress::Running;
        while (progress == PictureUpload::Progress::Running) progress = upload.step(1.0e9);
        if (progress != PictureUpload::Progress::Done) continue;
        std::vector<std::int32_t> stillDelays;
        PicturePages pages = upload.take(stillDelays);
        drawOne(kPicture, viewOf(pages, 0, static_cast<std::uint32_t>(side)));
        pages.release();
    }
    shapeBatch.clear();
    shapePrograms->forgetWanted();  // what the warm-up drew is no show's
}

}  // namespace moravelle
