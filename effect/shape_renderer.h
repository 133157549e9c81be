// The shapes' side of the frame: the vertex list the items go into, the shape
// program's builds (shared with the context's other instances), their warm-up
// and the frame's draw of the list, run by run, over the copied input.
#pragma once

#include <cstdint>

#include "effect/shape_batch.h"
#include "effect/shape_programs.h"
#include "fx/draw_helper.h"
#include "picture/picture_pages.h"

namespace moravelle {

// What the shapes sample of the user's picture: a page texture (0 without a
// picture), the layer within it, and a layer's side in texels; for a split
// still (PicturePages::splitCell) the page holds its levels from the second
// on and the two halves of its finest level are textures of their own.
struct PictureView {
    std::uint32_t texture = 0, layerInPage = 0, cellSize = 0;
    std::uint32_t fineHalves[2] = {0, 0};  // both 0 for a picture kept whole
    bool split() const { return fineHalves[0] != 0; }
};

// The frame's look as the shape program reads it.
struct ShapeLook {
    float glow = 0.0f, puff = 0.0f, occlude = 0.0f;
    double motionTime = 0.0;
    int imageColors = 0;  // the "Image Colors" option
    PictureView picture;
};

class ShapeRenderer {
public:
    static constexpr int kMaxFaces = 8;  // the head arrays of the shape program

    // With the context current: the shape program's builds and the list's
    // buffer; false when either cannot be made.
    bool init();
    // With the context current; safe to call twice.
    void release();
    // What the shapes sample of `pages` when `layer` plays, with layers of
    // `cellSize` texels.
    static PictureView viewOf(const PicturePages& pages, std::uint32_t layer, std::uint32_t cellSize);
    // The first draw by a build makes a software driver compile it for the
    // state it meets; drawn here once into the 1 x 1 `framebuffer` when this
    // instance made the context's builds, so that it lands on no frame of the show.
    void warmUp(fx::DrawHelper& helper, std::uint32_t framebuffer);

    // The frame's items go here, and are drawn from here.
    ShapeBatch& batch() { return shapeBatch; }
    const ShapeBatch& batch() const { return shapeBatch; }
    // Uploads the list and draws it, blended premultiplied, over a W x H
    // output; `head` holds each face's head ellipse (centre, radii in pixels),
    // `headRoll` its roll.
    void draw(fx::DrawHelper& helper, int W, int H, const float head[kMaxFaces * 4], const float headRoll[kMaxFaces],
              const ShapeLook& look);
    // After the frame's draw: a build this frame's shapes lacked serves from the next.
    void endFrame() { shapePrograms->buildOneWanted(); }

    ShapePrograms* programs() { return shapePrograms; }
    const ShapePrograms* programs() const { return shapePrograms; }

private:
    ShapePrograms* shapePrograms = nullptr;
    bool madeHere = false;  // this instance linked the context's builds
    ShapeBatch shapeBatch;
};

}  // namespace moravelle
