// The mip levels of a picture's layers, made where the picture is decoded so
// that the render thread only copies them into the texture.
#pragma once

#include <cstddef>

#include "picture/load_pacing.h"
#include "picture/picture_data.h"

// Levels of a full chain for layers of `cellSize` texels, level 0 included.
int mipLevelCount(int cellSize);
// Side of `level` (1 at the least).
int mipSide(int cellSize, int level);
// Where `level` (1 or more) starts in PictureData::mipPixels.
std::size_t mipOffset(int cellSize, int layerCount, int level);

// Fills data.mipPixels with levels 1 up to 1 x 1 of every layer: each texel
// the mean of the 2 x 2 texels above it (premultiplied colours average
// correctly). False, with mipPixels empty, when the load is cancelled meanwhile.
// Throws std::bad_alloc when there is no memory for them.
bool buildMipLevels(PictureData& data, picture::LoadControl& control);
