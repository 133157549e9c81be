// The user's picture as the effect shows it: follows the "Image File" text,
// runs one load at a time on its own thread, turns a finished load into pages
// of mipmapped 2D array textures over several frames and steps GIF playback.
// Lives on the render thread; never waits for a loading thread that has not
// finished.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fx/module_thread.h"
#include "picture/picture_job.h"
#include "picture/picture_pages.h"
#include "picture/picture_upload.h"

class UserPicture {
public:
    UserPicture() = default;
    // A load in flight is cancelled and its thread joined later, off the
    // host's thread. No GL: the pages go with release() or the context.
    ~UserPicture();
    UserPicture(const UserPicture&) = delete;
    UserPicture& operator=(const UserPicture&) = delete;

    // Once a frame, first: follows `text` when `textVersion` changed (the text
    // is read only then), starts, cancels and collects loads, uploads the
    // layers within the frame's budget and steps playback by `dt` seconds.
    void update(float dt, const std::string& text, std::uint64_t textVersion);
    // The context goes: deletes the pages and stops an upload. A load that
    // runs goes on; its picture is uploaded into the next context, and a
    // picture already shown is loaded again there.
    void release();

    // The whole upload at once; false when the pages could not be made, and
    // nothing is kept then. Empty data only deletes what is shown.
    bool uploadWhole(const PictureData& data);
    // A loaded picture goes in over the next frames; the one shown so far
    // stays until it is complete, and `label` is shown with it.
    void beginUpload(PictureData&& data, const std::string& label);

    // The "Image File" parameter's name as it should read now, and whether it
    // changed since the last call (true once per change).
    const std::string& label() const { return publishedLabel; }
    bool takeLabelChange();
    // The label of the picture shown (or of why there is none), which the
    // parameter shows once no load or upload runs.
    const std::string& pictureLabel() const { return shownLabel; }

    bool shown() const { return !pages.empty(); }
    // What the shapes sample in this frame: the pages, the layer of the
    // playing frame, and the side of a layer in texels (0 without a picture).
    std::uint32_t playingLayer() const { return layer; }
    std::uint32_t cellSize() const { return cell; }
    const PicturePages& texturePages() const { return pages; }

    // The load running now (null when none) and the path last loaded.
    const std::shared_ptr<PictureJob>& runningJob() const { return job; }
    const std::string& loadedPath() const { return loaded; }
    // The upload of a loaded picture, while it runs.
    PictureUpload& upload() { return pending; }
    bool busy() const { return job || pending.active(); }

private:
    void finishUpload();
    // No memory for the new picture: the earlier one goes too, so that what
    // is shown matches the label.
    void dropForMemory();
    void publish(const std::string& text);
    void deletePages();
    void stepPlayback(float dt);

    std::uint64_t textVersion = ~std::uint64_t{0};
    std::string requested;
    std::string loaded;
    std::shared_ptr<PictureJob> job;
    fx::ModuleThread thread;
    PicturePages pages;
    std::uint32_t cell = 0;
    std::uint32_t layer = 0;
    std::vector<std::int32_t> delaysMs;
    double playMs = 0.0;
    std::string publishedLabel = "Image File";
    bool labelChanged = false;
    std::string shownLabel = "Image File";
    PictureUpload pending;
    std::string uploadingLabel;  // the label once the upload is complete
    // Render-thread time a frame may give the upload of a new picture.
    static constexpr double kUploadBudgetMs = 2.0;
};
