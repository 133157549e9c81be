// Which part of an input picture becomes the output frame: the framing that
// fills the output without stretching, and the slow camera move of --pan-zoom.
#pragma once

#include <vector>

namespace qrender {

// Fractions of the input picture, origin at its top left, y down.
struct ViewRect {
    double x0, y0, x1, y1;
};

// How the input fills an output of other proportions (--fit).
enum class Fit { Crop, Pad, Faces };

// The largest centred part of the input with the output's proportions.
ViewRect coverRect(int inputWidth, int inputHeight, int outputWidth, int outputHeight);

// All of the input, centred, with bars (parts of the view outside 0..1) where
// the proportions differ.
ViewRect containRect(int inputWidth, int inputHeight, int outputWidth, int outputHeight);

// What the shapes around these faces (boxes in the same fractions) need to be
// seen: each face with room above it for a halo or crown and a little at the
// sides, all in one box, kept inside the picture.
ViewRect faceRoom(const std::vector<ViewRect>& faces);

// The framing for `fit`. Faces: the cover framing moved to hold the faces' room
// (see faceRoom), widened, with bars at worst, when the room does not fit; the
// cover framing when there is no face.
ViewRect fitRect(Fit fit, int inputWidth, int inputHeight, int outputWidth, int outputHeight,
                 const std::vector<ViewRect>& faces);

// The --pan-zoom move within `base` (a framing): zooms in no further than
// keeps `keep` (when not null) whole, and drifts only as far as it stays in view.
ViewRect panZoomWithin(const ViewRect& base, const ViewRect* keep, double zoom, double phase);

// The camera at `phase` (0 to 1 over one cycle) of a move that starts and ends
// at the cover framing, zooms in to `zoom` half-way and drifts right, then left,
// leaning a little towards the upper part of the picture where faces usually are.
ViewRect panZoomRect(int inputWidth, int inputHeight, int outputWidth, int outputHeight, double zoom, double phase);

// One cycle of the move: the clip's own length, kept between these bounds so
// that short clips still move and long ones stay slow.
double panZoomPeriod(double clipSeconds);

}  // namespace qrender
