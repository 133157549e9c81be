/*
 * Spreads a picture's layers over pages by byte size, finds the page of a layer and frees them
 * all.
 */
#include "picture/picture_pages.h"

#include <algorithm>

#include "fx/gl.h"
#include "picture/picture_mips.h"

using namespace fxgl;

std::uint32_t PicturePages::textureOf(std::uint32_t layer) const {
    if (textures.empty()) return 0;
    // A layer past the last page gets the last page's texture, so the index stays inside the list.
    return textures[std::min<std::size_t>(layer / layersPerPage, textures.size() - 1)];
}

void PicturePages::release() {
    if (!textures.empty()) glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    textures.clear();
    splitCell = 0;
}

int splitHalfRows(int cellSize) { return cellSize / 2 + 1; }

std::uint32_t layersPerPage(int cellSize, std::size_t pageBytes, int maxLayers) {
    std::size_t layerBytes = 0;
    for (int level = 0; level < mipLevelCount(cellSize); ++level) {
        const std::size_t side = static_cast<std::size_t>(mipSide(cellSize, level));
        layerBytes += side * side * 4;
    }
    // A 128-texel cell takes 87380 bytes with its levels, so 524288 bytes hold 6; a layer larger
    // than the page gives 0, raised to 1 below.
    const std::size_t fit = layerBytes == 0 ? 1 : pageBytes / layerBytes;
    return static_cast<std::uint32_t>(
        std::clamp<std::size_t>(fit, 1, static_cast<std::size_t>(std::max(1, maxLayers))));
}

std::uint32_t pageCount(int layerCount, std::uint32_t perPage) {
    if (layerCount <= 0 || perPage == 0) return 0;
    // Rounds up: 13 layers at 6 a page take 3 pages.
    return (static_cast<std::uint32_t>(layerCount) + perPage - 1) / perPage;
}
