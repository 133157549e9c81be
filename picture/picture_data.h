#pragma once
// A decoded picture, as a load makes it and an upload takes it, and the
// limits of what one load keeps.

#include <cstdint>
#include <string>
#include <vector>

// A decoded picture laid out as the layers of one 2D array texture.
struct PictureData {
    std::int32_t cellSize = 0;  // side of every square layer, texels
    std::int32_t layerCount = 0;
    std::int32_t width = 0;  // as the file declares it (a GIF: its logical screen)
    std::int32_t height = 0;
    bool animated = false;  // a GIF loaded as two or more frames
    // layerCount x cellSize x cellSize RGBA8, premultiplied; rows top first.
    std::vector<std::uint8_t> pixels;
    // Mip levels 1 and smaller of every layer, level after level (picture_mips.h);
    // empty until they are made.
    std::vector<std::uint8_t> mipPixels;
    std::vector<std::int32_t> frameDelaysMs;  // one per layer; a single 0 for a still
    std::string error;                        // why the load failed; empty otherwise
};

constexpr int kStillCellLimit = 1024;
constexpr int kGifCellLimit = 512;
constexpr int kGifFrameLimit = 120;
