// Stage conditions for the detector's benchmark: what a club camera does to
// a picture (dim light with sensor noise, coloured light, motion blur, a
// compressed feed) and the plug-in's own capture of it. Every random step
// takes its seed, so each condition is the same picture on every run.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/detector/photos.h"

namespace stage {

using qmtest::Box;
using qmtest::Image;

// Channel gains (red, green, blue), clipped to 0..255.
void tint(Image& image, float red, float green, float blue);
// Gaussian noise of `sigma` levels on every channel of every pixel.
void addNoise(Image& image, float sigma, std::uint32_t seed);
// Horizontal motion blur: the mean of `length` pixels centred on each one,
// the edge pixel repeated past the sides.
void blurHorizontally(Image& image, int length);
// Encoded as a baseline JPEG of `quality` (1..100) and decoded again.
bool jpegRoundTrip(Image& image, int quality);

// The plug-in's capture: the picture drawn at `width` wide keeping its
// aspect (captureSize), each capture pixel the mean of bilinear samples of
// the full-size picture spread over its footprint (captureTaps), as the
// capture shader reads it, the pixel grid moved by `offsetX`, `offsetY`
// capture pixels. Boxes are mapped into the capture.
Image capture(const Image& picture, int width, float offsetX = 0.0f, float offsetY = 0.0f);
std::vector<Box> scaled(const std::vector<Box>& boxes, float sx, float sy);

// A picture turned by `degrees` counter-clockwise about its centre on the
// same canvas, corners black; `cx`, `cy` (pixels) are turned with it.
Image rotated(const Image& image, float degrees);
void rotatePoint(const Image& image, float degrees, float& x, float& y);

// `frameW` x `frameH` of `k` x `k` cells, each a photo scaled to the cell's
// width and cropped to its height around the photo's faces (none is cut), the
// cells' photos in `order`; the faces come back in frame pixels.
Image mosaic(const std::vector<Image>& photos, const std::vector<std::vector<Box>>& faces,
             const std::vector<int>& order, const std::vector<bool>& mirrored, int k, int frameW, int frameH,
             std::vector<Box>& truth);

}  // namespace stage
