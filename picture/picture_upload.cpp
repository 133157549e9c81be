#include "picture/picture_upload.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <utility>

#include "fx/gl.h"
#include "fx/gl_resources.h"
#include "picture/picture_mips.h"

using namespace fxgl;

namespace {

// The unit borrowed for the upload and left empty; the host's active unit is its own.
constexpr int kPictureUnit = 3;
// About a quarter of a megabyte a piece: a few tenths of a millisecond with a
// software driver, so a budget is kept to within one piece.
constexpr std::size_t kPieceBytes = 256 * 1024;

// Binds the texture on the picture unit for the life of this object.
struct BoundOnPictureUnit {
    explicit BoundOnPictureUnit(GLuint texture) {
        glGetIntegerv(GL_ACTIVE_TEXTURE, &savedUnit);
        glActiveTexture(GL_TEXTURE0 + kPictureUnit);
        glBindTexture(GL_TEXTURE_2D_ARRAY, texture);
    }
    ~BoundOnPictureUnit() {
        glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
        glActiveTexture(static_cast<GLenum>(savedUnit));
    }
    GLint savedUnit = 0;
};

}  // namespace

bool PictureUpload::begin(PictureData&& picture) {
    cancel();
    data = std::move(picture);
    levels = mipLevelCount(data.cellSize);
    level = layer = row = 0;
    if (data.layerCount <= 0 || data.cellSize <= 0) return false;
    if (data.mipPixels.empty() && levels > 1) {
        const std::atomic<bool> never{false};
        try {
            buildMipLevels(data, never);
        } catch (const std::bad_alloc&) {
            data = PictureData();
            return false;
        }
    }
    glGenTextures(1, &texture);
    BoundOnPictureUnit bound(texture);
    // Storage only: every level is filled piece by piece later.
    for (int l = 0; l < levels; ++l) {
        const int side = mipSide(data.cellSize, l);
        glTexImage3D(GL_TEXTURE_2D_ARRAY, l, static_cast<GLint>(GL_RGBA8), side, side, data.layerCount, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
    }
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(GL_LINEAR_MIPMAP_LINEAR));
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(GL_LINEAR));
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, static_cast<GLint>(GL_CLAMP_TO_EDGE));
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, static_cast<GLint>(GL_CLAMP_TO_EDGE));
    if (fx::hasLevels(GL_TEXTURE_2D_ARRAY, data.cellSize, data.cellSize, data.layerCount, true)) return true;
    // Video memory ran out (a long GIF is tens of megabytes), or too many layers.
    glDeleteTextures(1, &texture);
    texture = 0;
    data = PictureData();
    return false;
}

bool PictureUpload::step(double budgetMs) {
    if (!active()) return false;
    if (level == levels) return true;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(budgetMs));
    BoundOnPictureUnit bound(texture);
    do {
        const int side = mipSide(data.cellSize, level);
        const std::size_t rowBytes = static_cast<std::size_t>(side) * 4;
        const int rows = std::min(side - row, static_cast<int>(std::max<std::size_t>(1, kPieceBytes / rowBytes)));
        const std::size_t layerBytes = rowBytes * static_cast<std::size_t>(side);
        const std::uint8_t* levelStart =
            level == 0 ? data.pixels.data() : data.mipPixels.data() + mipOffset(data.cellSize, data.layerCount, level);
        const std::uint8_t* piece =
            levelStart + layerBytes * static_cast<std::size_t>(layer) + rowBytes * static_cast<std::size_t>(row);
        glTexSubImage3D(GL_TEXTURE_2D_ARRAY, level, 0, row, layer, side, rows, 1, GL_RGBA, GL_UNSIGNED_BYTE, piece);
        row += rows;
        if (row < side) continue;
        row = 0;
        if (++layer < data.layerCount) continue;
        layer = 0;
        if (++level == levels) return true;
    } while (Clock::now() < until);
    return false;
}

std::uint32_t PictureUpload::take() {
    const std::uint32_t finished = texture;
    texture = 0;
    data = PictureData();
    return finished;
}

void PictureUpload::cancel() {
    if (texture != 0) glDeleteTextures(1, &texture);
    texture = 0;
    data = PictureData();
}
