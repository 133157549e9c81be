#include "picture/picture_upload.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <utility>

#include "fx/gl.h"
#include "fx/gl_resources.h"
#include "picture/picture_mips.h"

using namespace fxgl;

namespace {

// The unit borrowed for the upload and left empty.
constexpr int kPictureUnit = 3;
// About a quarter of a megabyte a piece: a few tenths of a millisecond with a
// software driver, so a budget is kept to within one piece.
constexpr std::size_t kPieceBytes = 256 * 1024;
// About half a megabyte a page, mip levels included. llvmpipe clears a new
// texture's memory when it makes it, so a page costs what touching that much
// fresh memory costs: on some machines about 5 ms a megabyte.
constexpr std::size_t kPageBytes = 512 * 1024;

// Makes the picture unit active for the life of this object; it is left
// empty and unit 0 active, as the frame's passes expect.
struct OnPictureUnit {
    OnPictureUnit() { glActiveTexture(GL_TEXTURE0 + kPictureUnit); }
    ~OnPictureUnit() {
        glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
        glActiveTexture(GL_TEXTURE0);
    }
};

bool holdsWholePicture(const PictureData& data, int levels) {
    const std::size_t cell = static_cast<std::size_t>(data.cellSize);
    return data.pixels.size() >= cell * cell * 4 * static_cast<std::size_t>(data.layerCount) &&
           (levels < 2 || data.mipPixels.size() >= mipOffset(data.cellSize, data.layerCount, levels));
}

}  // namespace

bool PictureUpload::begin(PictureData&& picture) {
    cancel();
    data = std::move(picture);
    if (data.layerCount <= 0 || data.cellSize <= 0) {
        data = PictureData();
        return false;
    }
    levels = mipLevelCount(data.cellSize);
    GLint maxLayers = 0;
    glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &maxLayers);
    const bool split = data.layerCount == 1 && data.cellSize > splitAbove && levels > 1;
    made.layersPerPage = split ? 1 : layersPerPage(data.cellSize, kPageBytes, maxLayers);
    const std::uint32_t pages = split ? 3 : pageCount(data.layerCount, made.layersPerPage);
    try {
        if (data.mipPixels.empty() && levels > 1) {
            picture::LoadControl unpaced;
            buildMipLevels(data, unpaced);
        }
        // Every page name fits without growing the list in a later frame.
        made.textures.reserve(pages);
    } catch (const std::bad_alloc&) {
        data = PictureData();
        return false;
    }
    if (!holdsWholePicture(data, levels)) {
        data = PictureData();
        return false;
    }
    made.splitCell = split ? data.cellSize : 0;
    pagesNeeded = pages;
    page = 0;
    level = layer = row = 0;
    return true;
}

PictureUpload::Progress PictureUpload::step(double budgetMs) {
    if (!active()) return Progress::Failed;
    if (page == pagesNeeded) {
        // Every piece is in. The picture's own copy (a long GIF's is about a
        // hundred megabytes) is let go in a frame of its own: handing that
        // much memory back takes milliseconds too.
        std::vector<std::uint8_t>().swap(data.pixels);
        std::vector<std::uint8_t>().swap(data.mipPixels);
        return Progress::Done;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(budgetMs));
    OnPictureUnit unit;
    if (page < made.textures.size()) {
        glBindTexture(GL_TEXTURE_2D_ARRAY, made.textures[page]);
    } else if (!makePage()) {
        // The driver's out-of-memory error stays for the host: reading it
        // would also clear any error the host left pending.
        cancel();
        return Progress::Failed;
    }
    // A page is made only first thing in a frame (its cost counts against the
    // budget): the next one waits for the next frame.
    while (!copyPiece() && page < made.textures.size() && Clock::now() < until) {
    }
    return Progress::Running;
}

int PictureUpload::layersInPage() const {
    if (made.splitCell != 0) return 1;
    return std::min(static_cast<int>(made.layersPerPage),
                    data.layerCount - static_cast<int>(page * made.layersPerPage));
}

int PictureUpload::pageLevels() const {
    if (made.splitCell == 0) return levels;
    return page == 0 ? levels - 1 : 1;
}

PictureUpload::PageLevel PictureUpload::pageLevel(int textureLevel) const {
    PageLevel p;
    const int cell = data.cellSize;
    if (made.splitCell == 0) {
        p.width = p.height = mipSide(cell, textureLevel);
        const std::size_t layerBytes = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.width) * 4;
        const std::uint8_t* levelStart = textureLevel == 0
                                             ? data.pixels.data()
                                             : data.mipPixels.data() + mipOffset(cell, data.layerCount, textureLevel);
        p.firstRow = levelStart + layerBytes * page * made.layersPerPage;
    } else if (page == 0) {
        // The picture's levels from 1 on, as this page's levels from 0 on.
        p.width = p.height = mipSide(cell, textureLevel + 1);
        p.firstRow = data.mipPixels.data() + mipOffset(cell, 1, textureLevel + 1);
    } else {
        p.width = cell;
        p.height = splitHalfRows(cell);
        const std::size_t firstRow = page == 1 ? 0 : static_cast<std::size_t>(cell - p.height);
        p.firstRow = data.pixels.data() + firstRow * static_cast<std::size_t>(cell) * 4;
    }
    return p;
}

bool PictureUpload::makePage() {
    const int count = layersInPage();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    made.textures.push_back(texture);  // reserved in begin
    glBindTexture(GL_TEXTURE_2D_ARRAY, texture);
    const int levelsHere = pageLevels();
    // The filters before the levels: with a mipmap filter already set Mesa
    // allocates the whole chain with level 0, instead of reallocating and
    // copying the texture when level 1 arrives (tens of milliseconds).
    const GLenum minFilter = levelsHere > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(GL_LINEAR));
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, static_cast<GLint>(GL_CLAMP_TO_EDGE));
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, static_cast<GLint>(GL_CLAMP_TO_EDGE));
    // Storage only: every level is filled piece by piece later.
    for (int l = 0; l < levelsHere; ++l) {
        const PageLevel p = pageLevel(l);
        const int width = static_cast<int>(page) == failingPage ? 0 : p.width;
        glTexImage3D(GL_TEXTURE_2D_ARRAY, l, static_cast<GLint>(GL_RGBA8), width, p.height, count, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
    }
    const PageLevel base = pageLevel(0);
    return fx::hasLevels(GL_TEXTURE_2D_ARRAY, base.width, base.height, count, levelsHere > 1);
}

bool PictureUpload::copyPiece() {
    const int pageLayers = layersInPage();
    const PageLevel p = pageLevel(level);
    const std::size_t rowBytes = static_cast<std::size_t>(p.width) * 4;
    const std::size_t layerBytes = rowBytes * static_cast<std::size_t>(p.height);
    const std::uint8_t* piece =
        p.firstRow + layerBytes * static_cast<std::size_t>(layer) + rowBytes * static_cast<std::size_t>(row);
    if (row == 0 && layerBytes <= kPieceBytes) {
        // Small levels go in several whole layers at a time.
        const int count = std::min(pageLayers - layer, static_cast<int>(kPieceBytes / layerBytes));
        glTexSubImage3D(GL_TEXTURE_2D_ARRAY, level, 0, 0, layer, p.width, p.height, count, GL_RGBA, GL_UNSIGNED_BYTE,
                        piece);
        layer += count;
    } else {
        const int rows = std::min(p.height - row, static_cast<int>(std::max<std::size_t>(1, kPieceBytes / rowBytes)));
        glTexSubImage3D(GL_TEXTURE_2D_ARRAY, level, 0, row, layer, p.width, rows, 1, GL_RGBA, GL_UNSIGNED_BYTE, piece);
        row += rows;
        if (row == p.height) {
            row = 0;
            ++layer;
        }
    }
    if (layer < pageLayers) return false;
    layer = 0;
    if (++level < pageLevels()) return false;
    level = 0;
    return ++page == pagesNeeded;
}

PicturePages PictureUpload::take(std::vector<std::int32_t>& frameDelaysMs) {
    frameDelaysMs = std::move(data.frameDelaysMs);
    PicturePages finished = std::move(made);
    made = PicturePages();
    data = PictureData();
    pagesNeeded = 0;
    return finished;
}

void PictureUpload::cancel() {
    made.release();
    data = PictureData();
    pagesNeeded = 0;
}
