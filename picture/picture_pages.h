// A picture's layers kept in a few 2D array textures ("pages") of consecutive
// layers, each with its whole mip chain. A software driver allocates a texture
// in one go and touches all of its memory then, so one texture for a long GIF
// would cost a frame hundreds of milliseconds; a page is small enough to be
// made within a frame's share of time. A large still is split the same way
// (see splitCell). With the context current.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PicturePages {
    std::vector<std::uint32_t> textures;  // page after page; empty when there is no picture
    std::uint32_t layersPerPage = 1;
    // A large still is kept in three pages, so that none is a large
    // allocation: its levels from the second on, then its finest level in two
    // halves of rows (each with one row of the other, so that filtering
    // across the middle needs no other texture). The halves have no mip
    // levels. 0 for a picture kept whole.
    int splitCell = 0;

    bool empty() const { return textures.empty(); }
    // The page that holds `layer` (0 without a picture), and its place there.
    std::uint32_t textureOf(std::uint32_t layer) const;
    std::uint32_t layerInPage(std::uint32_t layer) const { return layer % layersPerPage; }
    bool split() const { return splitCell > 0 && textures.size() == 3; }
    // A split still's half of its finest level: 0 the first rows, 1 the last.
    std::uint32_t fineHalf(int half) const { return split() ? textures[1 + static_cast<std::size_t>(half)] : 0; }
    // Deletes every page; the list keeps its storage for the next picture.
    void release();
};

// Layers of `cellSize` texels (with their mip chains) that one page holds:
// as many as fit in about `pageBytes`, at least one, at most `maxLayers`.
std::uint32_t layersPerPage(int cellSize, std::size_t pageBytes, int maxLayers);
// Rows of each half of a split still's finest level: half the cell and the
// first row of the other half.
int splitHalfRows(int cellSize);
// Pages that `layerCount` layers take, `perPage` to a page.
std::uint32_t pageCount(int layerCount, std::uint32_t perPage);
