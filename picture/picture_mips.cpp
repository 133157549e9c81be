/*
 * Makes the smaller mip levels of a decoded picture on the processor, each by averaging 2x2 texels
 * of the level above. Level 0 stays in `pixels`; the others lie one after another in `mipPixels`,
 * with all layers of a level together. mipOffset defines that layout, both for sizing the buffer
 * and for finding a level in it.
 */
#include "picture/picture_mips.h"

#include <algorithm>
#include <cstdint>

#include "picture/load_pacing.h"

// Counts level 0 too: 320 halves through 160, 80, 40, 20, 10, 5 and 2 to 1, which makes 9 levels.
int mipLevelCount(int cellSize) {
    int levels = 1;
    while (cellSize > 1) {
        cellSize /= 2;
        ++levels;
    }
    return levels;
}

int mipSide(int cellSize, int level) { return std::max(1, cellSize >> level); }

// Sums the levels from 1 up to the one before `level`, so level 1 starts at 0 and passing the
// level count gives the whole size. For a cell of 4 with 2 layers, level 2 starts at 32 and the
// total is 40 bytes.
std::size_t mipOffset(int cellSize, int layerCount, int level) {
    std::size_t offset = 0;
    for (int l = 1; l < level; ++l) {
        const std::size_t side = static_cast<std::size_t>(mipSide(cellSize, l));
        offset += side * side * 4 * static_cast<std::size_t>(layerCount);
    }
    return offset;
}

namespace {

// One layer of one level from the layer above it; an odd last row or column
// above is folded into its neighbour's texel.
void halve(const std::uint8_t* above, int aboveSide, std::uint8_t* below, int side) {
    for (int y = 0; y < side; ++y) {
        const int y0 = std::min(2 * y, aboveSide - 1), y1 = std::min(2 * y + 1, aboveSide - 1);
        for (int x = 0; x < side; ++x) {
            const int x0 = std::min(2 * x, aboveSide - 1), x1 = std::min(2 * x + 1, aboveSide - 1);
            const std::uint8_t* a = above + (static_cast<std::size_t>(y0) * aboveSide + x0) * 4;
            const std::uint8_t* b = above + (static_cast<std::size_t>(y0) * aboveSide + x1) * 4;
            const std::uint8_t* c = above + (static_cast<std::size_t>(y1) * aboveSide + x0) * 4;
            const std::uint8_t* d = above + (static_cast<std::size_t>(y1) * aboveSide + x1) * 4;
            std::uint8_t* out = below + (static_cast<std::size_t>(y) * side + x) * 4;
            // Adding 2 rounds to nearest: 10, 11, 11 and 11 give 11, not 10. Plain averages suit
            // the colours because they are premultiplied.
            for (int ch = 0; ch < 4; ++ch) out[ch] = static_cast<std::uint8_t>((a[ch] + b[ch] + c[ch] + d[ch] + 2) / 4);
        }
    }
}

}  // namespace

bool buildMipLevels(PictureData& data, picture::LoadControl& control) {
    data.mipPixels.clear();
    const int levels = mipLevelCount(data.cellSize);
    // Nothing to make counts as success.
    if (data.layerCount <= 0 || levels < 2) return true;
    // Sized once, so the pointers taken below stay valid.
    data.mipPixels.resize(mipOffset(data.cellSize, data.layerCount, levels));
    // Must run upwards, as each level reads the one before it.
    for (int level = 1; level < levels; ++level) {
        const int aboveSide = mipSide(data.cellSize, level - 1), side = mipSide(data.cellSize, level);
        const std::size_t aboveLayer = static_cast<std::size_t>(aboveSide) * aboveSide * 4;
        const std::size_t layer = static_cast<std::size_t>(side) * side * 4;
        const std::uint8_t* above = level == 1
                                        ? data.pixels.data()
                                        : data.mipPixels.data() + mipOffset(data.cellSize, data.layerCount, level - 1);
        std::uint8_t* below = data.mipPixels.data() + mipOffset(data.cellSize, data.layerCount, level);
        for (int l = 0; l < data.layerCount; ++l) {
            if (!control.keepGoing()) {
                // Half-made levels are dropped; `pixels` stays untouched.
                data.mipPixels.clear();
                return false;
            }
            halve(above + aboveLayer * static_cast<std::size_t>(l), aboveSide,
                  below + layer * static_cast<std::size_t>(l), side);
        }
    }
    return true;
}
