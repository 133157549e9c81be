// A picture going into a new mipmapped 2D array texture a piece at a time, so
// that no frame spends more than its budget on it; the texture is handed over
// only once every level of every layer is in. With the context current.
#pragma once

#include <cstddef>
#include <cstdint>

#include "picture/picture_job.h"

class PictureUpload {
public:
    // Takes the picture (making its mip levels first if it has none) and makes
    // the texture's storage; any upload still running is dropped. False, with
    // nothing kept, when the storage cannot be had.
    bool begin(PictureData&& picture);
    // Copies pieces of the picture until `budgetMs` has been spent (at least
    // one piece); true once every piece is in.
    bool step(double budgetMs);
    bool active() const { return texture != 0; }
    // The picture being uploaded; read what is needed of it before take.
    const PictureData& picture() const { return data; }
    // The finished texture; the upload lets the picture go and is idle again.
    std::uint32_t take();
    // Deletes the unfinished texture, if any.
    void cancel();

private:
    PictureData data;
    std::uint32_t texture = 0;
    int levels = 0;
    // The next piece: a band of rows of one layer of one level.
    int level = 0, layer = 0, row = 0;
};
