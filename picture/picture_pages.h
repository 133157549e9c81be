// A picture's layers kept in a few 2D array textures ("pages") of consecutive
// layers, each with its whole mip chain. A software driver allocates a texture
// in one go and touches all of its memory then, so one texture for a long GIF
// would cost a frame hundreds of milliseconds; a page is small enough to be
// made within a frame's share of time. With the context current.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PicturePages {
    std::vector<std::uint32_t> textures;  // page after page; empty when there is no picture
    std::uint32_t layersPerPage = 1;

    bool empty() const { return textures.empty(); }
    // The page that holds `layer` (0 without a picture), and its place there.
    std::uint32_t textureOf(std::uint32_t layer) const;
    std::uint32_t layerInPage(std::uint32_t layer) const { return layer % layersPerPage; }
    // Deletes every page; the list keeps its storage for the next picture.
    void release();
};

// Layers of `cellSize` texels (with their mip chains) that one page holds:
// as many as fit in about `pageBytes`, at least one, at most `maxLayers`.
std::uint32_t layersPerPage(int cellSize, std::size_t pageBytes, int maxLayers);
// Pages that `layerCount` layers take, `perPage` to a page.
std::uint32_t pageCount(int layerCount, std::uint32_t perPage);
