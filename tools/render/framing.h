// Which part of an input picture becomes the output frame: the framing that
// fills the output without stretching, and the slow camera move of --pan-zoom.
#pragma once

namespace qrender {

// Fractions of the input picture, origin at its top left, y down.
struct ViewRect {
    double x0, y0, x1, y1;
};

// The largest centred part of the input with the output's proportions.
ViewRect coverRect(int inputWidth, int inputHeight, int outputWidth, int outputHeight);

// The camera at `phase` (0 to 1 over one cycle) of a move that starts and ends
// at the cover framing, zooms in to `zoom` half-way and drifts right, then left,
// leaning a little towards the upper part of the picture where faces usually are.
ViewRect panZoomRect(int inputWidth, int inputHeight, int outputWidth, int outputHeight, double zoom, double phase);

// One cycle of the move: the clip's own length, kept between these bounds so
// that short clips still move and long ones stay slow.
double panZoomPeriod(double clipSeconds);

}  // namespace qrender
