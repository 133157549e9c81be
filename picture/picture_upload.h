// A picture going into its pages (picture_pages.h) a piece at a time, so that
// no frame spends more than its budget on it: each page is allocated in the
// frame that starts filling it, and the pages are handed over only once every
// level of every layer is in. A still whose cell is over 512 texels goes into
// three pages (see PicturePages::splitCell): one page of its 1024-texel cell
// and mip levels would be 5.6 MB, which a software driver clears as it makes
// it, and on a machine whose fresh memory is slow to touch that is 15-20 ms.
// With the context current.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/picture_job.h"
#include "picture/picture_pages.h"

class PictureUpload {
public:
    enum class Progress { Running, Done, Failed };

    // Takes the picture (making its mip levels first if it has none) and plans
    // its pages; any upload still running is dropped. False, with nothing
    // kept, for an empty picture or when there is no memory for the plan.
    bool begin(PictureData&& picture);
    // Makes a page if the next piece needs one, then copies pieces until
    // `budgetMs` has been spent (at least one piece); the next page waits
    // for the next call. Done on the call after the last piece, which lets
    // the picture's pixels go. Failed when a page cannot be allocated (video
    // memory ran out): every page made so far is deleted and the upload is
    // idle again.
    Progress step(double budgetMs);
    bool active() const { return pagesNeeded > 0; }
    // The picture being uploaded; read what is needed of it before take.
    const PictureData& picture() const { return data; }
    // The pages made so far.
    const PicturePages& pages() const { return made; }
    // The finished pages, and the layers' display times moved into
    // `frameDelaysMs`; the upload lets the picture go and is idle again.
    PicturePages take(std::vector<std::int32_t>& frameDelaysMs);
    // Deletes the pages of an unfinished upload, if any.
    void cancel();

    // For tests: the page of this index gets no storage, as when video memory
    // runs out (without the error that raises). -1 for none.
    void failPageForTests(int index) { failingPage = index; }
    // Stills whose cell is over this many texels are split; taken by the next
    // begin (the warm-up draw splits a tiny still).
    void splitStillsAbove(int cellSize) { splitAbove = cellSize; }
    static constexpr int kSplitAbove = 512;

private:
    // What the current page holds at its level `textureLevel`: the texture's
    // size there, and where the picture's copy of its first row of layer 0 is.
    struct PageLevel {
        int width = 0, height = 0;
        const std::uint8_t* firstRow = nullptr;
    };
    PageLevel pageLevel(int textureLevel) const;
    int layersInPage() const;
    int pageLevels() const;
    bool makePage();
    // Copies the next piece; true once the last piece is in.
    bool copyPiece();

    PictureData data;
    PicturePages made;
    std::uint32_t pagesNeeded = 0;
    int levels = 0;
    int failingPage = -1;
    int splitAbove = kSplitAbove;
    // The next piece: whole layers or a band of rows of one layer, of one
    // level, of one page; `layer` counts within the page.
    std::uint32_t page = 0;
    int level = 0, layer = 0, row = 0;
};
